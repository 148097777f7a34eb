// The BIOS of the virtual PC: its data area set up as at power-on and its interrupt
// services installed in the vector table.
#pragma once

#include "port/machine/cpu.h"

namespace pc {

// After CpuPowerOn: the data area (no key down, every lock and Insert off, empty keyboard
// buffer, video mode 3 with a blank screen, LPT1 present), the keyboard controller on its
// ports, and the vectors 05h, 08h, 09h, 10h, 13h, 14h, 16h, 17h, 25h, 26h, 33h and 75h.
void BiosPowerOn();

// The services, for callers that need the BIOS's own handler rather than the vector.
void BiosPrintScreen(Registers& r);    // 05h
void BiosKeyboardIrq(Registers& r);    // 09h
void BiosVideo(Registers& r);          // 10h
void BiosDisk(Registers& r);           // 13h
void BiosSerial(Registers& r);         // 14h
void BiosKeyboard(Registers& r);       // 16h
void BiosPrinter(Registers& r);        // 17h
void BiosAbsoluteRead(Registers& r);   // 25h
void BiosAbsoluteWrite(Registers& r);  // 26h
void BiosMouse(Registers& r);          // 33h
void BiosCoprocessorIrq(Registers& r); // 75h

}  // namespace pc
