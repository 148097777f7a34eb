// The 8253 and the BIOS timer in deterministic mode: ticks arrive only when asked for.
#include <gtest/gtest.h>

#include <cstdint>

#include "virtualpc/bios/timer.h"
#include "port/machine/cpu.h"
#include "virtualpc/cpu/power.h"
#include "virtualpc/devices/lowmem.h"
#include "virtualpc/devices/pic.h"
#include "virtualpc/devices/pit.h"
#include "virtualpc/devices/ports.h"

namespace {

// The count is a 32-bit value kept as two 16-bit words, low word first, so the high word sits two
// bytes further on.
std::uint32_t BiosTicks() {
  return pc::LowWord(pc::BiosDataSegment, pc::BdaTickCount) |
         (std::uint32_t(pc::LowWord(pc::BiosDataSegment, pc::BdaTickCount + 2)) << 16);
}

// Splits the value the way BiosTicks joins it: 0x1800AF is stored as 00AFh in the low word and
// 0018h in the high word.
void SetBiosTicks(std::uint32_t t) {
  pc::SetLowWord(pc::BiosDataSegment, pc::BdaTickCount, std::uint16_t(t));
  pc::SetLowWord(pc::BiosDataSegment, pc::BdaTickCount + 2, std::uint16_t(t >> 16));
}

// Powers the processor on with the deterministic timer and zeroes the tick count and midnight
// flag, so the tests can compare against absolute tick counts.
class Timer : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::CpuPowerOn(true);
    pc::InstallBiosTimer();
    SetBiosTicks(0);
    *pc::LowMem(pc::BiosDataSegment, pc::BdaMidnight) = 0;
  }
  void TearDown() override { pc::CpuPowerOff(); }
};

TEST_F(Timer, DeterministicModeRaisesNothingByItself) {
  EXPECT_TRUE(pc::DeterministicTimer());
  for (int i = 0; i < 1000; ++i) pc::InterruptibleWait(10);
  EXPECT_EQ(pc::TimerTicksRaised(), 0u);
  EXPECT_EQ(BiosTicks(), 0u);
}

TEST_F(Timer, TestTickIsTakenAtOnceWithIfSet) {
  pc::TestTick();
  EXPECT_EQ(BiosTicks(), 1u);
  EXPECT_EQ(pc::TimerTicksRaised(), 1u);
  EXPECT_EQ(pc::PicInService(), 0);
}

TEST_F(Timer, TestTickWithIfClearIsTakenAtSti) {
  pc::DisableInterrupts();
  pc::TestTick();
  pc::TestTick();  // the line is level: two owed ticks are two interrupts
  EXPECT_EQ(BiosTicks(), 0u);
  pc::EnableInterrupts();
  EXPECT_EQ(BiosTicks(), 2u);
}

TEST_F(Timer, HaltWithNothingPendingDeliversTheNextTick) {
  pc::HaltUntilInterrupt();
  EXPECT_EQ(BiosTicks(), 1u);
  pc::HaltUntilInterrupt();
  EXPECT_EQ(BiosTicks(), 2u);
}

// The handler replaces the vector for IRQ 3, which the 8259 delivers at 08h + 3 = 0Bh.
TEST_F(Timer, HaltWithAnotherIrqPendingTakesThatOne) {
  static int served = 0;
  pc::SetVectorEntry(0x08 + 3, [](pc::Registers&) {
    ++served;
    // End of interrupt to the 8259. Without it IRQ 3 would stay in service and the second request
    // below would not be delivered.
    pc::OutPort(0x20, 0x20);
  });
  pc::DisableInterrupts();
  pc::RaiseIrq(3);
  pc::EnableInterrupts();  // taken here
  EXPECT_EQ(served, 1);
  pc::DisableInterrupts();
  pc::RaiseIrq(3);
  pc::HaltUntilInterrupt();  // IF clear: the halt only waits for the request
  EXPECT_EQ(served, 1);
  pc::EnableInterrupts();
  EXPECT_EQ(served, 2);
  // The halt found a request already pending, so it did not produce a tick of its own.
  EXPECT_EQ(BiosTicks(), 0u);
}

// 0x1800B0 is 1573040, the number of ticks in a day at about 18.2 per second. Starting one below
// it, a single tick must bring the count back to 0 and set the midnight flag.
TEST_F(Timer, BiosClockWrapsAtMidnight) {
  SetBiosTicks(0x1800B0 - 1);
  pc::TestTick();
  EXPECT_EQ(BiosTicks(), 0u);
  EXPECT_EQ(*pc::LowMem(pc::BiosDataSegment, pc::BdaMidnight), 1);
}

struct DivisorCase {
  std::uint8_t low, high;
  std::uint32_t divisor;
};

// The two bytes combine as high * 256 + low: A9h then 04h gives 4 * 256 + 169 = 1193. Two zero
// bytes stand for 65536, the largest divisor.
TEST_F(Timer, DivisorIsWrittenLowByteThenHigh) {
  const DivisorCase cases[] = {{0, 0, 65536}, {0x55, 0x55, 0x5555}, {0xA9, 0x04, 1193}, {1, 0, 1}};
  for (const DivisorCase& c : cases) {
    SCOPED_TRACE(c.divisor);
    const std::uint32_t before = pc::TimerDivisor();
    // Control word 36h selects counter 0, low byte then high byte, mode 3. It leaves the old
    // divisor in force too, as the check after the low byte shows.
    pc::OutPort(0x43, 0x36);
    pc::OutPort(0x40, c.low);
    EXPECT_EQ(pc::TimerDivisor(), before);  // half written: nothing changes yet
    pc::OutPort(0x40, c.high);
    EXPECT_EQ(pc::TimerDivisor(), c.divisor);
  }
}

TEST_F(Timer, LatchedCountReadsWithinTheDivisor) {
  pc::OutPort(0x43, 0x36);
  pc::OutPort(0x40, 0x00);
  pc::OutPort(0x40, 0x10);  // 1000h
  pc::OutPort(0x43, 0x00);  // latch counter 0
  const unsigned count = pc::InPort(0x40) | (pc::InPort(0x40) << 8);
  EXPECT_GE(count, 1u);
  EXPECT_LE(count, 0x1000u);
}

// Runs without the fixture because it needs the processor powered on with the real-time timer, so
// it must install the BIOS handler and power off itself. At 1193182 / 1193, about 1000 ticks a
// second, twenty ticks take some 20 ms.
TEST(RealTimeTimer, ReprogrammedTimerTicksAtTheNewRate) {
  pc::CpuPowerOn(false);
  EXPECT_FALSE(pc::DeterministicTimer());
  pc::InstallBiosTimer();
  pc::OutPort(0x43, 0x36);
  pc::OutPort(0x40, 0xA9);  // 1193: about 1 kHz
  pc::OutPort(0x40, 0x04);
  // Every raised tick reaches the BIOS handler, late if the host is busy; wait for twenty.
  while (BiosTicks() < 20) pc::HaltUntilInterrupt();
  EXPECT_EQ(pc::TimerDivisor(), 1193u);
  EXPECT_GE(pc::TimerTicksRaised(), 20u);
  pc::CpuPowerOff();
}

}  // namespace
