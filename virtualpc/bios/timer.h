// The BIOS timer interrupt (08h): the time of day in ticks since midnight.
#pragma once

namespace pc {

// Set vector 08h to the BIOS timer handler: every IRQ 0 adds one to the 32-bit tick count
// at 0040:006C, wraps it at midnight (1800B0h ticks) setting the flag at 0040:0070, and
// acknowledges the interrupt controller.
void InstallBiosTimer();

}  // namespace pc
