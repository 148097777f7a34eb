// What the processor needs of the interrupt controller and of the clock that raises IRQ 0.
// The device models register themselves here (virtualpc/devices/interrupt_hardware.h); the
// processor knows them only through these records. A processor with nothing registered
// works as one whose INTR pin is tied low: software interrupts, the flags, stack switches
// and halts in real time, but no hardware interrupt.
#pragma once

#include <atomic>

#include "port/machine/cpu.h"

namespace pc {

// The controller's registers that decide its INTR output, owned by the controller. The
// processor reads them inline at every sti, which must cost no call.
struct InterruptLines {
  std::atomic<Byte> requests{0};   // IRR
  std::atomic<Byte> inService{0};  // ISR
  std::atomic<Byte> mask{0};       // IMR

  // INTR is high while an unmasked request outranks every IRQ in service (fixed
  // priorities, IRQ 0 highest): some wanted bit lies below the lowest in-service bit.
  bool Pending() const {
    const unsigned wanted = requests.load() & ~unsigned(mask.load());
    const unsigned served = inService.load();
    const unsigned belowLowestServed = (served & (0u - served)) - 1u;  // all bits when none
    return (wanted & belowLowestServed) != 0;
  }
};

struct InterruptController {
  const InterruptLines* lines;
  // The interrupt acknowledge: the highest deliverable request moves from IRR to ISR.
  // Returns its IRQ number, or -1 when nothing is deliverable any more.
  int (*acknowledge)();
  // At the processor's power-on: nothing requested or in service, all lines unmasked.
  void (*powerOn)();
};

struct InterruptClock {
  // At the processor's power-on: in real-time mode the clock's host timer sends
  // signalNumber to the CPU thread threadId at every period.
  void (*powerOn)(bool deterministic, int threadId, int signalNumber);
  void (*powerOff)();
  // The host timer's signal arrived: one period, plus the overruns the host reports.
  void (*timerSignal)(int overruns);
  // Deterministic mode: owe one tick now (the caller takes it).
  void (*raiseTick)();
};

// Wire the processor to a controller and a clock; both before CpuPowerOn, which powers
// them on. The records are copied.
void RegisterInterruptController(const InterruptController& controller);
void RegisterInterruptClock(const InterruptClock& clock);

}  // namespace pc
