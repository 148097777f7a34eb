// What a device test sees of a device with no processor running: its request lines as the
// 8259 holds them (nothing acknowledges them), and the device messages it sent.
#pragma once

#include <string>
#include <vector>

namespace observe {

bool IrqHigh(int irq);  // requested and not withdrawn since
std::vector<std::string> Messages();
// Wait (bounded) until a message starting with prefix was sent; returns the rest of it.
std::string WaitForMessage(const std::string& prefix);

}  // namespace observe
