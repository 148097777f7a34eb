// The smallest stand-in for the virtual PC that a UART needs: a port bus, an 8259 that
// records its request lines, the BIOS data area and the device messages. It lets the
// UART model be tested on its own, with its interrupt line observed directly.
#pragma once

#include <string>
#include <vector>

namespace fake {

bool IrqHigh(int irq);           // raised and not lowered since
unsigned IrqRaises(int irq);     // RaiseIrq calls so far
std::vector<std::string> Messages();
// Wait (bounded) until a message starting with prefix was sent; returns the rest of it.
std::string WaitForMessage(const std::string& prefix);

}  // namespace fake
