// DOS's idle wait. The idle interrupt's handler waits through `IdleHalt` (the popup unit's
// does, and lets tasks run meanwhile); with a handler that returns without it (the
// default) DOS waits the same way itself, unless a key is waiting. Either way it is one interruptible host wait on the
// watched files, ended by the next interrupt or a tick at the latest.
#include "virtualpc/dos/idle.h"

#include <cstdint>

#include "virtualpc/cpu/input_wait.h"
#include "virtualpc/cpu/power.h"
#include "virtualpc/devices/pit.h"
#include "virtualpc/dos/dos.h"

namespace pc {
namespace {

IdleWatch watched;
DosIdleCounts counts{};

// The timer's period as programmed: in real-time mode its tick ends the wait before this.
std::uint32_t TickMicroseconds() {
  return std::uint32_t(std::uint64_t(TimerDivisor()) * 1'000'000 / TimerInputHz);
}

void WaitIdle(bool setInterruptFlag) {
  ++counts.waits;
  const InputWaitEnd end =
      InterruptibleWaitForInput(watched.files, 2, TickMicroseconds(), setInterruptFlag);
  if (end == InputWaitEnd::Ready) {
    ++counts.byInput;
  } else if (end == InputWaitEnd::Interrupted) {
    ++counts.byInterrupt;
  } else {
    ++counts.timedOut;
    // A deterministic clock moves only when asked: a tick's length with nothing to do is
    // that tick, as a halt with nothing pending is.
    if (HaltAdvancesClock() && InterruptsEnabled()) HaltUntilInterrupt();
  }
}

// What DOS waits for may already be there: a key at interrupt 16h (a keyboard hook's ring).
bool KeyWaiting() {
  Registers r;
  r.SetAH(0x01);
  r.SetZero(true);  // a vector that does nothing has no key
  Interrupt(0x16, r);
  return !r.Zero();
}

}  // namespace

void SetIdleWatch(const IdleWatch& watch) { watched = watch; }
void ClearIdleWatch() { watched = IdleWatch{}; }
DosIdleCounts GetDosIdleCounts() { return counts; }

void InstallIdleHalt() {
  SetIdleHalt([] { WaitIdle(true); });
}

void DosWaitIdle() {
  Byte& busy = *DosBusyFlag();
  ++busy;
  const std::uint64_t before = counts.waits;
  Registers r;
  Interrupt(0x28, r);
  // The handler did not wait: DOS does, unless it has a key to read.
  if (counts.waits == before && !KeyWaiting()) WaitIdle(false);
  --busy;
}

}  // namespace pc
