// The keyboard controller: scan codes (set 1, make and break, E0h prefixes) from the
// front-end, one at a time on port 60h, each raising IRQ 1.
#pragma once

#include "platform/cpu/cpu.h"

namespace pc {

// Front-end side, any thread: queue scan codes for the controller.
void PressScanCode(Byte code);
// False while a typed key should wait: the controller still holds codes, or the BIOS
// keyboard buffer is full (as a controller holds a key the BIOS has no room for).
bool KeyboardReady();

}  // namespace pc
