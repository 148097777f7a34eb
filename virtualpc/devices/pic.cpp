// The 8259 interrupt controller, single, fixed priorities (IRQ 0 highest).
//
// Requests come from any host thread, so the registers are atomics; everything else
// happens on the CPU thread, where a nested host signal may look at them at any moment.
#include <atomic>

#include "virtualpc/cpu/core.h"
#include "virtualpc/devices/pic.h"
#include "port/machine/pic.h"
#include "virtualpc/devices/ports.h"

namespace pc {

namespace {

constexpr Word CommandPort = PicCommandPort;
constexpr Word DataPort = PicMaskPort;
constexpr int IrqLines = 8;

// IRR, ISR and IMR, where the processor reads its INTR line.
InterruptLines lines;
std::atomic<Byte>& requests = lines.requests;
std::atomic<Byte>& inService = lines.inService;
std::atomic<Byte>& mask = lines.mask;
std::atomic<bool (*)()> holdHooks[IrqLines];

// Command-port state: which register a read of port 20h returns, and where in the
// initialisation sequence a write to port 21h belongs.
bool readInService = false;
int initWordsExpected = 0;  // ICW2.. still to come on port 21h
bool expectIcw3 = false;
bool expectIcw4 = false;

int HighestPriority(Byte bits) {
  for (int irq = 0; irq < IrqLines; ++irq) {
    if (bits & (1u << irq)) return irq;
  }
  return IrqLines;
}

// An end of interrupt or an unmask may let a held request through: a CPU with IF set
// takes it at once, as INTR would reach it right after the OUT.
void PollAfterChange() {
  if (core::OnCpuThread() && InterruptsEnabled() && PicInterruptPending()) {
    core::DeliverInterrupts(false, false);
  }
}

void EndOfInterrupt(int irq) {
  if (irq < IrqLines) inService.fetch_and(Byte(~(1u << irq)));
  PollAfterChange();
}

void WriteCommand(Byte value) {
  if (value & 0x10) {  // ICW1: start of initialisation
    inService.store(0);
    mask.store(0);
    readInService = false;
    expectIcw3 = (value & 0x02) == 0;
    expectIcw4 = (value & 0x01) != 0;
    initWordsExpected = 1 + (expectIcw3 ? 1 : 0) + (expectIcw4 ? 1 : 0);
    return;
  }
  if ((value & 0x18) == 0x08) {  // OCW3
    if (value & 0x02) readInService = (value & 0x01) != 0;
    return;
  }
  // OCW2: 20h non-specific EOI, 60h + n specific EOI for IRQ n; rotations are not modelled.
  if (value == PicEndOfInterrupt) {
    EndOfInterrupt(HighestPriority(inService.load()));
  } else if ((value & 0xE0) == 0x60) {
    EndOfInterrupt(value & 0x07);
  }
}

void WriteData(Byte value) {
  if (initWordsExpected > 0) {
    // ICW2 (vector base), ICW3, ICW4: the vector base stays 08h, as the BIOS sets it.
    --initWordsExpected;
    return;
  }
  mask.store(value);
  PollAfterChange();
}

class Pic final : public PortDevice {
 public:
  Byte In(Word port) override {
    if (port == DataPort) return mask.load();
    return readInService ? inService.load() : requests.load();
  }
  void Out(Word port, Byte value) override {
    if (port == CommandPort) {
      WriteCommand(value);
    } else {
      WriteData(value);
    }
  }
};

Pic pic;

}  // namespace

void RaiseIrq(int irq) {
  if (irq < 0 || irq >= IrqLines) return;
  requests.fetch_or(Byte(1u << irq));
  if (core::OnCpuThread()) {
    if (InterruptsEnabled()) core::TakeInterruptsHere();
  } else {
    core::KickCpu();
  }
}

void LowerIrq(int irq) {
  if (irq < 0 || irq >= IrqLines) return;
  requests.fetch_and(Byte(~(1u << irq)));
}

Byte PicRequests() { return requests.load(); }
Byte PicInService() { return inService.load(); }
Byte PicMask() { return mask.load(); }

bool PicInterruptPending() { return lines.Pending(); }

int PicAcknowledge() {
  for (;;) {
    const Byte wanted = Byte(requests.load() & ~mask.load());
    const int irq = HighestPriority(wanted);
    if (irq >= HighestPriority(inService.load())) return -1;
    const Byte bit = Byte(1u << irq);
    if ((requests.fetch_and(Byte(~bit)) & bit) == 0) continue;  // withdrawn meanwhile
    inService.fetch_or(bit);
    if (auto hold = holdHooks[irq].load(); hold != nullptr && hold()) requests.fetch_or(bit);
    return irq;
  }
}

void PicSetRequest(int irq) {
  if (irq >= 0 && irq < IrqLines) requests.fetch_or(Byte(1u << irq));
}

void SetIrqHoldHook(int irq, bool (*stillRequesting)()) {
  if (irq >= 0 && irq < IrqLines) holdHooks[irq].store(stillRequesting);
}

const InterruptLines& PicLines() { return lines; }

void PicPowerOn() {
  requests.store(0);
  inService.store(0);
  mask.store(0);
  readInService = false;
  initWordsExpected = 0;
  AttachPorts(CommandPort, 2, &pic);
}

}  // namespace pc
