// The port bus: one slot per port number.
#include <array>
#include <atomic>

#include "virtualpc/devices/ports.h"

namespace pc {

namespace {
constexpr int PortCount = 0x10000;
std::array<std::atomic<PortDevice*>, PortCount> bus{};
constexpr Byte EmptyBus = 0xFF;
}  // namespace

Byte InPort(Word port) {
  PortDevice* device = bus[port].load(std::memory_order_acquire);
  return device != nullptr ? device->In(port) : EmptyBus;
}

void OutPort(Word port, Byte value) {
  PortDevice* device = bus[port].load(std::memory_order_acquire);
  if (device != nullptr) device->Out(port, value);
}

void AttachPorts(Word first, Word count, PortDevice* device) {
  // Counted in int because a Word would wrap: first FFF0h with count 20h stops after port FFFFh
  // instead of going on at port 0.
  for (int port = first; port < int(first) + int(count) && port < PortCount; ++port) {
    // Pairs with the acquire loads in InPort and OutPort, so a thread that finds the pointer also
    // sees the device fully built.
    bus[port].store(device, std::memory_order_release);
  }
}

}  // namespace pc
