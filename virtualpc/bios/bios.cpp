// The BIOS's power-on: the data area as the self-test leaves it, and the vectors.
#include "virtualpc/bios/bios.h"

#include "virtualpc/bios/bios_data.h"
#include "virtualpc/bios/key_buffer.h"
#include "virtualpc/bios/key_translate.h"
#include "virtualpc/devices/keyboard.h"
#include "virtualpc/devices/lowmem.h"
#include "virtualpc/devices/printer_port.h"
#include "virtualpc/devices/screen.h"
#include "virtualpc/devices/speaker.h"

#include "virtualpc/bios/timer.h"

namespace pc {
namespace {

constexpr Word Lpt1Base = 0x0378;
// BiosTimeoutPolls turns a unit into 1000 polls of 1 ms, so 20 gives 20000 polls and the serial 1
// gives 1000.
constexpr Byte DefaultPrinterTimeout = 20;
constexpr Byte DefaultSerialTimeout = 1;
constexpr Word ConventionalMemoryKb = 640;
// One printer, 80-column colour display.
constexpr Word EquipmentPrinter = 0x4000;
constexpr Word EquipmentColour80 = 0x0020;

void ResetKeyboardData() {
  *LowMem(BiosDataSegment, BdaShiftFlags) = 0;
  *LowMem(BiosDataSegment, BdaShiftKeys) = 0;
  *LowMem(BiosDataSegment, BdaKeyboardStatus) = 0;
  // NextSlot wraps by these same constants and does not read the two words, so both must change
  // together.
  SetLowWord(BiosDataSegment, BdaKeyBufferStart, BdaKeyBuffer);
  SetLowWord(BiosDataSegment, BdaKeyBufferLimit, BdaKeyBufferEnd);
  ResetKeyBuffer();
}

// The serial bases belong to the UART models, which may have set them already.
void ResetPrinterAndTimeouts() {
  SetLowWord(BiosDataSegment, BdaLpt1Base, Lpt1Base);
  // The bases are words, two bytes apart; zero marks the second and third printer as absent,
  // matching the one printer in the equipment word.
  SetLowWord(BiosDataSegment, BdaLpt1Base + 2, 0);
  SetLowWord(BiosDataSegment, BdaLpt1Base + 4, 0);
  for (Word i = 0; i < 4; ++i) {
    *LowMem(BiosDataSegment, Word(BdaPrinterTimeouts + i)) = DefaultPrinterTimeout;
    *LowMem(BiosDataSegment, Word(BdaSerialTimeouts + i)) = DefaultSerialTimeout;
  }
  *LowMem(PrintScreenSegment, 0) = 0;
  Printer().SetPaperOut(false);
  Printer().SetError(false);
}

// The disk vectors 13h, 25h and 26h lead to handlers that fail with carry set, so a program gets
// an error back instead of jumping through an unset vector.
void InstallVectors() {
  SetVectorEntry(0x05, BiosPrintScreen);
  SetVectorEntry(0x09, BiosKeyboardIrq);
  SetVectorEntry(0x10, BiosVideo);
  SetVectorEntry(0x13, BiosDisk);
  SetVectorEntry(0x14, BiosSerial);
  SetVectorEntry(0x16, BiosKeyboard);
  SetVectorEntry(0x17, BiosPrinter);
  SetVectorEntry(0x25, BiosAbsoluteRead);
  SetVectorEntry(0x26, BiosAbsoluteWrite);
  SetVectorEntry(0x33, BiosMouse);
  SetVectorEntry(0x75, BiosCoprocessorIrq);
  InstallBiosTimer();
}

}  // namespace

void BiosPowerOn() {
  // Interrupts stay off until data area, devices and vectors agree, so no handler runs on a
  // half-built state. Restoring the flags gives the caller back its own interrupt setting, on or
  // off.
  Word flags = SaveFlags();
  DisableInterrupts();
  SetLowWord(BiosDataSegment, BdaEquipment, Word(EquipmentPrinter | EquipmentColour80));
  SetLowWord(BiosDataSegment, BdaMemorySize, ConventionalMemoryKb);
  ResetKeyboardData();
  ResetPrinterAndTimeouts();
  SetVideoMode(3);
  KeyboardPowerOn();
  SpeakerPowerOn();
  // The keyboard controller's thread may call this check, so it is handed over after
  // ResetKeyboardData has made head and tail valid.
  SetKeyBufferFullCheck(BiosKeyBufferFull);
  InstallVectors();
  RestoreFlags(flags);
}

}  // namespace pc
