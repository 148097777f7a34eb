// A stand-in for the processor and its bus, used while the real one is not part of the
// build: a single-threaded CPU with the interrupt flag, the vector table and an 8259 that
// delivers requests synchronously whenever IF is set. Enough to run the BIOS and DOS
// handlers as the processor would, from the test's own thread.
#include <atomic>
#include <cstring>

#include "platform/cpu/cpu.h"
#include "platform/cpu/power.h"
#include "platform/devices/lowmem.h"
#include "platform/devices/pic.h"
#include "platform/devices/ports.h"

namespace pc {

Byte* DosBusyByte = nullptr;

namespace {

constexpr std::size_t LowMemorySize = 0x110000;  // segment FFFFh reaches past 1 MB
Byte memory[LowMemorySize];
bool interruptFlag = false;
InterruptHandler vectors[256];
PortDevice* ports[0x10000];
std::atomic<Byte> requests{0};
Byte inService = 0, mask = 0;
bool readInService = false;

void Iret(Registers&) {}

int NextDeliverable() {
  Byte pending = Byte(requests.load() & ~mask);
  for (int irq = 0; irq < 8; ++irq) {
    if (inService & (1 << irq)) return -1;  // blocks itself and lower priorities
    if (pending & (1 << irq)) return irq;
  }
  return -1;
}

void Deliver() {
  while (interruptFlag) {
    int irq = NextDeliverable();
    if (irq < 0) return;
    requests &= Byte(~(1 << irq));
    inService |= Byte(1 << irq);
    interruptFlag = false;
    Registers r;
    vectors[8 + irq](r);
    interruptFlag = true;
  }
}

class Pic final : public PortDevice {
 public:
  Byte In(Word port) override {
    if (port == 0x21) return mask;
    return readInService ? inService : requests.load();
  }
  void Out(Word port, Byte value) override {
    if (port == 0x21) {
      mask = value;
    } else if (value == 0x20) {
      for (int irq = 0; irq < 8; ++irq)
        if (inService & (1 << irq)) {
          inService &= Byte(~(1 << irq));
          break;
        }
    } else if (value == 0x0B || value == 0x0A) {
      readInService = value == 0x0B;
    }
    Deliver();
  }
} pic;

}  // namespace

void CpuPowerOn(bool) {
  std::memset(memory, 0, sizeof memory);
  for (auto& v : vectors) v = Iret;
  for (auto& p : ports) p = nullptr;
  requests = 0;
  inService = mask = 0;
  AttachPorts(0x20, 2, &pic);
  interruptFlag = true;
}
void CpuPowerOff() {}
void RequestHalt(int, const char*) {}

Byte* LowMem(Word segment, Word offset) { return memory + segment * 16u + offset; }
Word LowWord(Word segment, Word offset) {
  const Byte* p = LowMem(segment, offset);
  return Word(p[0] | (p[1] << 8));
}
void SetLowWord(Word segment, Word offset, Word value) {
  Byte* p = LowMem(segment, offset);
  p[0] = Byte(value & 0xFF);
  p[1] = Byte(value >> 8);
}

void DisableInterrupts() { interruptFlag = false; }
void EnableInterrupts() {
  interruptFlag = true;
  Deliver();
}
Word SaveFlags() { return interruptFlag ? Word(InterruptFlag) : Word(0); }
void RestoreFlags(Word flags) {
  if (flags & InterruptFlag) EnableInterrupts();
  else DisableInterrupts();
}
bool InterruptsEnabled() { return interruptFlag; }

InterruptHandler VectorEntry(Byte number) { return vectors[number]; }
void SetVectorEntry(Byte number, InterruptHandler handler) { vectors[number] = handler ? handler : Iret; }

void Interrupt(Byte number, Registers& r) {
  Word flags = SaveFlags();
  interruptFlag = false;
  vectors[number](r);
  RestoreFlags(flags);
}
void CallHandler(InterruptHandler handler, Registers& r) { handler(r); }

// Like the deterministic timer: a halt with nothing pending is woken by the next tick.
void HaltUntilInterrupt() {
  interruptFlag = true;
  if (NextDeliverable() < 0) requests |= 1;
  Deliver();
}
void InterruptibleWait(std::uint32_t) { Deliver(); }

void RaiseIrq(int irq) {
  requests |= Byte(1 << irq);
  Deliver();
}
void LowerIrq(int irq) { requests &= Byte(~(1 << irq)); }
Byte PicRequests() { return requests.load(); }
Byte PicInService() { return inService; }
Byte PicMask() { return mask; }

Byte InPort(Word port) { return ports[port] ? ports[port]->In(port) : 0xFF; }
void OutPort(Word port, Byte value) {
  if (ports[port]) ports[port]->Out(port, value);
}
void AttachPorts(Word first, Word count, PortDevice* device) {
  for (unsigned p = first; p < unsigned(first) + count && p < 0x10000; ++p) ports[p] = device;
}

}  // namespace pc
