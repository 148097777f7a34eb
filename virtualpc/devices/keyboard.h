// The keyboard controller: scan codes (set 1, make and break, E0h prefixes) from the
// front-end, one at a time on port 60h, each raising IRQ 1.
#pragma once

#include "port/machine/cpu.h"

namespace pc {

// Front-end side, any thread: queue scan codes for the controller.
void PressScanCode(Byte code);
// False while a typed key should wait: the controller still holds codes, or the BIOS
// keyboard buffer is full (as a controller holds a key the BIOS has no room for).
bool KeyboardReady();
// True while the controller holds codes the CPU has not yet taken from port 60h.
bool KeyboardHoldsCodes();
// The BIOS tells the controller how to see that its buffer has no room (any thread); until
// then a key never waits for room.
void SetKeyBufferFullCheck(bool (*bufferFull)());

// CPU side: attach the controller to ports 60h (data) and 64h (status) with no codes
// queued. Port 60h gives the code of the latest keyboard interrupt; the next code is put
// there, and its IRQ 1 delivered, only after that interrupt has been acknowledged.
void KeyboardPowerOn();

}  // namespace pc
