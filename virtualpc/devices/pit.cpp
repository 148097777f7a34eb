// The 8253 interval timer: counter 0 driving IRQ 0, and counter 2 the speaker's tone.
//
// Real time: a host timer with absolute periodic deadlines signals the CPU thread; the
// periods it elapsed (its overruns included) are owed as ticks and IRQ 0 stays requested
// until all are served, so a late or coalesced signal loses no time. Deterministic: a tick
// is owed only when a test asks, or when the CPU halts with nothing else to do.
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdint>

#include "virtualpc/cpu/core.h"
#include "virtualpc/devices/pic.h"
#include "virtualpc/devices/pit.h"
#include "virtualpc/devices/ports.h"
#include "virtualpc/devices/speaker.h"

namespace pc {

namespace {

constexpr Word Counter0Port = 0x40;
constexpr Word Counter2Port = 0x42;
constexpr Word CommandPort = 0x43;
constexpr int TimerIrq = 0;
// A CPU kept from its ticks for long catches up at most this many; the rest of the
// backlog is dropped, as a PC whose interrupts were off that long would lose them.
constexpr std::uint32_t MaxOwedTicks = 16;

std::atomic<std::uint32_t> divisor{65536};
std::atomic<std::uint32_t> owedTicks{0};
std::atomic<std::uint64_t> ticksRaised{0};
bool deterministic = false;

timer_t hostTimer;
bool haveHostTimer = false;

// Port state: the byte sequence of a divisor write and of a count read.
enum class Access { Latch = 0, LowByte = 1, HighByte = 2, LowThenHigh = 3 };
Access access = Access::LowThenHigh;
bool expectHighByte = false;
std::uint16_t pendingDivisor = 0;
bool latched = false;
bool readHighByte = false;
std::uint16_t latchedCount = 0;
timespec periodStart{};
bool counter2HighByte = false;
std::uint16_t counter2Low = 0;

std::int64_t PeriodNanoseconds(std::uint32_t d) {
  return std::int64_t(d) * 1'000'000'000 / TimerInputHz;
}

void ArmHostTimer() {
  if (!haveHostTimer) return;
  const std::int64_t period = PeriodNanoseconds(divisor.load());
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  periodStart = now;
  itimerspec spec{};
  spec.it_interval.tv_sec = time_t(period / 1'000'000'000);
  spec.it_interval.tv_nsec = long(period % 1'000'000'000);
  std::int64_t first = std::int64_t(now.tv_nsec) + period;
  spec.it_value.tv_sec = now.tv_sec + time_t(first / 1'000'000'000);
  spec.it_value.tv_nsec = long(first % 1'000'000'000);
  timer_settime(hostTimer, TIMER_ABSTIME, &spec, nullptr);
}

void OweTicks(std::uint32_t count) {
  ticksRaised.fetch_add(count);
  std::uint32_t owed = owedTicks.load();
  std::uint32_t next;
  do {
    next = owed + count > MaxOwedTicks ? MaxOwedTicks : owed + count;
  } while (!owedTicks.compare_exchange_weak(owed, next));
  PicSetRequest(TimerIrq);
}

// The acknowledge serves one owed tick; the line stays high while more are owed.
bool StillOwingTicks() {
  std::uint32_t owed = owedTicks.load();
  while (owed > 0 && !owedTicks.compare_exchange_weak(owed, owed - 1)) {
  }
  return owed > 1;
}

std::uint16_t CurrentCount() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t elapsed = (now.tv_sec - periodStart.tv_sec) * 1'000'000'000 +
                               (now.tv_nsec - periodStart.tv_nsec);
  const std::uint32_t d = divisor.load();
  const auto counted = std::uint64_t(elapsed) * TimerInputHz / 1'000'000'000 % d;
  return std::uint16_t(d - counted);
}

void SetDivisor(std::uint16_t value) {
  divisor.store(value == 0 ? 65536u : value);
  ArmHostTimer();
}

void WriteCommand(Byte value) {
  if ((value >> 6) == 2) {  // counter 2: its divisor is the speaker's, low then high byte
    counter2HighByte = false;
    return;
  }
  if ((value >> 6) != 0) return;  // counter 1 (memory refresh) is not modelled
  const auto requested = Access((value >> 4) & 3);
  if (requested == Access::Latch) {
    latchedCount = CurrentCount();
    latched = true;
    readHighByte = false;
    return;
  }
  access = requested;
  expectHighByte = requested == Access::HighByte;
  pendingDivisor = 0;
}

void WriteCounter(Byte value) {
  switch (access) {
    case Access::LowByte:
      SetDivisor(value);
      break;
    case Access::HighByte:
      SetDivisor(std::uint16_t(value << 8));
      break;
    default:
      if (!expectHighByte) {
        pendingDivisor = value;
        expectHighByte = true;
      } else {
        expectHighByte = false;
        SetDivisor(std::uint16_t(pendingDivisor | (value << 8)));
      }
      break;
  }
}

void WriteCounter2(Byte value) {
  if (!counter2HighByte) {
    counter2Low = value;
    counter2HighByte = true;
  } else {
    counter2HighByte = false;
    SetSpeakerDivisor(std::uint32_t(counter2Low | (value << 8)));
  }
}

Byte ReadCounter() {
  const std::uint16_t count = latched ? latchedCount : CurrentCount();
  const Byte result = readHighByte ? Byte(count >> 8) : Byte(count & 0xFF);
  readHighByte = !readHighByte;
  if (!readHighByte) latched = false;
  return result;
}

class Pit final : public PortDevice {
 public:
  Byte In(Word port) override { return port == Counter0Port ? ReadCounter() : Byte(0xFF); }
  void Out(Word port, Byte value) override {
    if (port == CommandPort) {
      WriteCommand(value);
    } else if (port == Counter0Port) {
      WriteCounter(value);
    } else if (port == Counter2Port) {
      WriteCounter2(value);
    }
  }
};

Pit pit;

}  // namespace

bool DeterministicTimer() { return deterministic; }

void TestTick() {
  PitRaiseTick();
  if (core::OnCpuThread() && InterruptsEnabled()) core::TakeInterruptsHere();
}

std::uint32_t TimerDivisor() { return divisor.load(); }
std::uint64_t TimerTicksRaised() { return ticksRaised.load(); }

void PitPowerOn(bool deterministicMode, int threadId, int signalNumber) {
  deterministic = deterministicMode;
  divisor.store(65536);
  owedTicks.store(0);
  ticksRaised.store(0);
  access = Access::LowThenHigh;
  expectHighByte = false;
  latched = false;
  readHighByte = false;
  counter2HighByte = false;
  clock_gettime(CLOCK_MONOTONIC, &periodStart);
  SetIrqHoldHook(TimerIrq, &StillOwingTicks);
  AttachPorts(Counter0Port, 4, &pit);
  if (deterministic) return;
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = signalNumber;
  event._sigev_un._tid = threadId;
  haveHostTimer = timer_create(CLOCK_MONOTONIC, &event, &hostTimer) == 0;
  ArmHostTimer();
}

void PitPowerOff() {
  if (haveHostTimer) timer_delete(hostTimer);
  haveHostTimer = false;
}

void PitClockSignal(int overruns) { OweTicks(1 + std::uint32_t(overruns > 0 ? overruns : 0)); }

void PitRaiseTick() { OweTicks(1); }

}  // namespace pc
