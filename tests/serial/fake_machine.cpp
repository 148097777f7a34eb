/*
 * Backs the pc port, interrupt and low-memory functions with tables in this translation unit, so
 * device code can run without a processor. AttachPorts fills the bus that InPort and OutPort look
 * devices up in, while tests read request lines and messages back through the fake namespace. This
 * state lasts as long as the process, so counts and messages carry over between cases.
 */
#include "tests/serial/fake_machine.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "port/cpu.h"
#include "platform/devices/lowmem.h"
#include "platform/devices/pic.h"
#include "platform/devices/ports.h"
#include "platform/host/messages.h"

namespace {
std::atomic<bool> level[16];
std::atomic<unsigned> raises[16];
std::mutex messageLock;
std::vector<std::string> messages;
pc::PortDevice* bus[65536];
pc::Byte lowMemory[0x1000];
}  // namespace

namespace fake {
bool IrqHigh(int irq) { return level[irq]; }
unsigned IrqRaises(int irq) { return raises[irq]; }
std::vector<std::string> Messages() {
  std::lock_guard<std::mutex> hold(messageLock);
  return messages;
}
// Messages sent before the call match too. An empty result means either a timeout or a message
// equal to the prefix.
std::string WaitForMessage(const std::string& prefix) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    for (const std::string& m : Messages())
      if (m.rfind(prefix, 0) == 0) return m.substr(prefix.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {};
}
}  // namespace fake

namespace pc {
void RaiseIrq(int irq) {
  level[irq] = true;
  ++raises[irq];
}
void LowerIrq(int irq) { level[irq] = false; }
// The UART model only saves and restores the flags around its register updates; with no
// processor behind it, IF simply stays set.
namespace core {
std::atomic<int> interruptFlag{1};
}
void EnableInterrupts() { core::interruptFlag.store(1); }
void AttachPorts(Word first, Word count, PortDevice* device) {
  // The wide counter lets a range end at port 0xFFFF: 0xFFF8 with count 8 stops at 0x10000, where
  // a Word would wrap to 0.
  for (unsigned p = first; p < unsigned(first) + count; ++p) bus[p] = device;
}
Byte InPort(Word port) { return bus[port] ? bus[port]->In(port) : 0xFF; }
void OutPort(Word port, Byte value) {
  if (bus[port]) bus[port]->Out(port, value);
}
Byte* LowMem(Word segment, Word offset) { return &lowMemory[segment * 16u + offset]; }
Word LowWord(Word segment, Word offset) {
  Byte* p = LowMem(segment, offset);
  return Word(p[0] | p[1] << 8);
}
void SetLowWord(Word segment, Word offset, Word value) {
  Byte* p = LowMem(segment, offset);
  p[0] = Byte(value);
  p[1] = Byte(value >> 8);
}
void DeviceMessage(const std::string& text) {
  std::lock_guard<std::mutex> hold(messageLock);
  messages.push_back(text);
}
}  // namespace pc
