// The 8253 interval timer, counter 0 at ports 40h/43h (command 36h, divisor low byte then
// high byte, 0 meaning 65536; rate 1193182 Hz / divisor) driving IRQ 0.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr std::uint32_t TimerInputHz = 1193182;

// In real-time mode (the default) a host timer raises IRQ 0 at the programmed rate with
// absolute deadlines. In deterministic mode IRQ 0 is raised only by TestTick, or by a halt
// with nothing else pending (a simulated clock jumping to its next event).
bool DeterministicTimer();

// Deterministic mode: raise one tick now, from task code; it is taken here, on the calling
// task's stack, as a real tick arriving at this instruction would be (at once if IF is
// set, else at the next sti).
void TestTick();

// The programmed divisor (65536 for 0) and the number of IRQ 0 requests raised so far.
std::uint32_t TimerDivisor();
std::uint64_t TimerTicksRaised();

// --- The processor's side, registered with it by ConnectInterruptHardware ----------------

// Attach ports 40h-43h, set the divisor to 65536 and, in real-time mode, start a host
// timer that sends signalNumber to the CPU thread threadId at every period.
void PitPowerOn(bool deterministic, int threadId, int signalNumber);
void PitPowerOff();
// The host timer's signal, in the CPU's signal handler: one period elapsed, plus the
// periods the host timer reports as overrun. Each is owed as a tick.
void PitClockSignal(int overruns);
// Deterministic mode: owe one tick now (IRQ 0 requested; the caller takes it).
void PitRaiseTick();

}  // namespace pc
