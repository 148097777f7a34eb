// The processor alone: nothing but what a test registers with it. With no controller its
// INTR line stays low and everything else works; a controller and a clock registered are
// polled, acknowledged and ticked as the 8259 and 8253 would be; and ending the program
// without a run time is a plain fatal error, not a jump through a null pointer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <vector>

#include "virtualpc/cpu/interrupt_hardware.h"
#include "virtualpc/cpu/power.h"
#include "virtualpc/cpu/run_time_hooks.h"
#include "port/machine/cpu.h"
#include "port/machine/stack.h"

namespace {

using pc::Byte;

struct PendingCase {
  Byte requests, inService, mask;
  bool pending;
};

// The 8259's rule: an unmasked request above (a lower number than) every IRQ in service.
TEST(InterruptLines, PendingFollowsMaskAndPriority) {
  const PendingCase cases[] = {
      {0x00, 0x00, 0x00, false}, {0x01, 0x00, 0x00, true},  {0x80, 0x00, 0x00, true},
      {0x08, 0x00, 0x08, false}, {0x88, 0x00, 0x08, true},  {0x08, 0x08, 0x00, false},
      {0x08, 0x01, 0x00, false}, {0x01, 0x08, 0x00, true},  {0x18, 0x10, 0x00, true},
      {0x18, 0x18, 0x00, false}, {0x0A, 0x04, 0x02, false}, {0xFF, 0x00, 0xFF, false},
      {0x04, 0x88, 0x00, true},  {0x80, 0x40, 0x00, false},
  };
  for (const PendingCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "IRR " << int(c.requests) << " ISR " << int(c.inService)
                                    << " IMR " << int(c.mask));
    pc::InterruptLines lines;
    lines.requests = c.requests;
    lines.inService = c.inService;
    lines.mask = c.mask;
    EXPECT_EQ(lines.Pending(), c.pending);
  }
}

int softwareCalls = 0;
void CountSoftware(pc::Registers& r) {
  ++softwareCalls;
  r.ax = 0x1234;
}

pc::StackPos mainPosition = nullptr;
alignas(16) unsigned char otherStack[16 * 1024];
bool ranOnOtherStack = false;
void OnOtherStack() { ranOnOtherStack = true; }

TEST(NothingRegistered, TheProcessorRunsWithItsInterruptLineLow) {
  pc::CpuPowerOn(true);
  pc::SetVectorEntry(0x60, &CountSoftware);
  pc::Registers r;
  pc::Interrupt(0x60, r);
  EXPECT_EQ(softwareCalls, 1);
  EXPECT_EQ(r.ax, 0x1234);

  pc::DisableInterrupts();
  EXPECT_EQ(pc::SaveFlags(), 0);
  pc::EnableInterrupts();
  EXPECT_EQ(pc::SaveFlags(), pc::InterruptFlag);
  pc::HaltUntilInterrupt();  // no clock to advance: the halt simply returns

  pc::DisableInterrupts();
  pc::SwitchStacks(&mainPosition, otherStack + sizeof otherStack, &OnOtherStack);
  pc::EnableInterrupts();
  EXPECT_TRUE(ranOnOtherStack);
  pc::CpuPowerOff();
}

// A stand-in controller and clock: fixed priorities, a non-specific EOI by hand.
pc::InterruptLines lines;
std::vector<int> acknowledged;
std::vector<int> handled;
int ticksRaised = 0;
int poweredOn = 0;

int Acknowledge() {
  for (int irq = 0; irq < 8; ++irq) {
    const Byte bit = Byte(1u << irq);
    if (lines.requests & bit & ~lines.mask) {
      lines.requests &= Byte(~bit);
      lines.inService |= bit;
      acknowledged.push_back(irq);
      return irq;
    }
  }
  return -1;
}

void EndOfInterrupt(int irq) { lines.inService &= Byte(~(1u << irq)); }

template <int Irq>
void Handler(pc::Registers&) {
  handled.push_back(Irq);
  EndOfInterrupt(Irq);
}

class Registered : public ::testing::Test {
 protected:
  void SetUp() override {
    lines.requests = lines.inService = lines.mask = 0;
    acknowledged.clear();
    handled.clear();
    ticksRaised = poweredOn = 0;
    pc::RegisterInterruptController({&lines, &Acknowledge, [] { ++poweredOn; }});
    pc::RegisterInterruptClock({[](bool, int, int) {}, [] {}, [](int) {},
                                [] { ++ticksRaised, lines.requests |= 0x01; }});
    pc::CpuPowerOn(true);
    pc::SetVectorEntry(0x08, &Handler<0>);
    pc::SetVectorEntry(0x08 + 5, &Handler<5>);
  }
  void TearDown() override { pc::CpuPowerOff(); }
};

TEST_F(Registered, PowerOnPowersTheController) { EXPECT_EQ(poweredOn, 1); }

TEST_F(Registered, StiTakesWhatTheLinesHoldPending) {
  pc::DisableInterrupts();
  lines.requests |= 0x20;
  EXPECT_TRUE(handled.empty());
  pc::EnableInterrupts();
  EXPECT_EQ(acknowledged, (std::vector<int>{5}));
  EXPECT_EQ(handled, (std::vector<int>{5}));

  pc::DisableInterrupts();
  lines.mask = 0x20;
  lines.requests |= 0x20;
  pc::EnableInterrupts();  // masked: the line stays low
  EXPECT_EQ(handled, (std::vector<int>{5}));
  lines.mask = 0;
  pc::DisableInterrupts();
  pc::EnableInterrupts();
  EXPECT_EQ(handled, (std::vector<int>{5, 5}));
}

TEST_F(Registered, DeterministicHaltAsksTheClockForATickOnlyWhenNothingIsPending) {
  pc::HaltUntilInterrupt();
  EXPECT_EQ(ticksRaised, 1);
  EXPECT_EQ(handled, (std::vector<int>{0}));

  pc::DisableInterrupts();
  lines.requests |= 0x20;
  pc::HaltUntilInterrupt();  // IF clear: the pending request ends the halt, untaken
  EXPECT_EQ(ticksRaised, 1);
  pc::EnableInterrupts();
  EXPECT_EQ(handled, (std::vector<int>{0, 5}));
}

using NothingRegisteredDeathTest = ::testing::Test;

TEST(NothingRegisteredDeathTest, AHaltWithoutARunTimeIsAFatalErrorSaidPlainly) {
  EXPECT_DEATH(
      {
        pc::CpuPowerOn(true);
        pc::RequestHalt(3, nullptr);
        pc::EnableInterrupts();  // the safe point
      },
      "oxbow processor: halt with no run time installed");
}

TEST(NothingRegisteredDeathTest, AFaultWithoutARunTimeIsAFatalErrorSaidPlainly) {
#if defined(OXBOW_ADDRESS_SANITIZER)
  struct sigaction current{};
  sigaction(SIGSEGV, nullptr, &current);
  if (current.sa_handler != SIG_DFL) GTEST_SKIP() << "the address sanitizer takes the faults itself (handle_segv)";
#endif
  EXPECT_DEATH(
      {
        pc::CpuPowerOn(true);
        asm volatile("movl $1, 0" ::: "memory");
      },
      "oxbow processor: run-time error with no run time installed");
}

TEST(InstalledHooksDeathTest, AHaltReachesTheInstalledRunTime) {
  EXPECT_EXIT(
      {
        pc::InstallRunTimeHooks({[](int code) { _exit(40 + code); }, [](int code) { _exit(code); },
                                 nullptr});
        pc::CpuPowerOn(true);
        pc::RequestHalt(3, nullptr);
        pc::EnableInterrupts();
      },
      ::testing::ExitedWithCode(43), "");
}

}  // namespace
