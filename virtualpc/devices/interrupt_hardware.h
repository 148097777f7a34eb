// The 8259 and the 8253 wired to the processor: the controller whose lines it polls and
// acknowledges, and the clock that raises IRQ 0. Called before CpuPowerOn, which powers
// both on; the wiring lasts for the process.
#pragma once

namespace pc {

void ConnectInterruptHardware();

}  // namespace pc
