// Delivery of hardware interrupts by the virtual IF and the 8259, in deterministic mode.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "port/machine/cpu.h"
#include "virtualpc/cpu/diagnostics.h"
#include "virtualpc/cpu/power.h"
#include "virtualpc/devices/pic.h"
#include "virtualpc/devices/ports.h"

namespace {

using pc::Registers;

std::vector<int> events;  // handler entries (+irq) and exits (-irq - 1)
int observedInService = -1;

// The non-specific end of interrupt: it clears the highest-priority in-service bit, so it must run
// while the handler's own IRQ is the highest in service.
void Eoi() { pc::OutPort(0x20, 0x20); }

template <int Irq>
void RecordingHandler(Registers&) {
  events.push_back(Irq);
  Eoi();
  // The extra -1 keeps IRQ 0's exit (-1) apart from its entry (0). The exit is recorded after the
  // EOI, yet no waiting IRQ slips in between, because the handler runs with IF clear.
  events.push_back(-Irq - 1);
}

class Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::CpuPowerOn(true);
    events.clear();
    // IRQ n arrives at vector 0x08 + n, so IRQ 3 is vector 0x0B.
    pc::SetVectorEntry(0x08 + 3, &RecordingHandler<3>);
  }
  void TearDown() override { pc::CpuPowerOff(); }
};

struct ReenableCase {
  const char* name;
  void (*reenable)();
};

const ReenableCase reenableCases[] = {
    {"sti", [] { pc::EnableInterrupts(); }},
    {"popf", [] { pc::RestoreFlags(pc::InterruptFlag); }},
};

TEST_F(Delivery, IrqWithIfClearWaitsForEveryWayOfSettingIf) {
  for (const ReenableCase& c : reenableCases) {
    SCOPED_TRACE(c.name);
    // Both cases share one power-on, so each pass must start with an empty log; the checks at its
    // end show that nothing is left requested or in service for the next.
    events.clear();
    pc::DisableInterrupts();
    pc::RaiseIrq(3);
    EXPECT_TRUE(events.empty());
    // Bit n of the request register stands for IRQ n: 1 << 3 is 0x08.
    EXPECT_EQ(pc::PicRequests(), 0x08);
    c.reenable();
    EXPECT_EQ(events, (std::vector<int>{3, -4}));
    EXPECT_EQ(pc::PicRequests(), 0);
    EXPECT_EQ(pc::PicInService(), 0);
  }
}

TEST_F(Delivery, IrqFromAnotherThreadWithIfClearWaitsForSti) {
  pc::DisableInterrupts();
  std::thread device([] {
    pc::BlockSignalsInThisThread();
    pc::RaiseIrq(3);
  });
  device.join();
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();  // the signal has surely landed
  EXPECT_TRUE(events.empty());
  pc::EnableInterrupts();
  EXPECT_EQ(events, (std::vector<int>{3, -4}));
}

TEST_F(Delivery, IrqWithIfSetIsTakenAtOnce) {
  pc::RaiseIrq(3);
  EXPECT_EQ(events, (std::vector<int>{3, -4}));
}

TEST_F(Delivery, HandlersRunWithIfClearAndLeaveItSet) {
  // Starts true so that the test also fails if the handler never runs.
  static bool enabledInside = true;
  pc::SetVectorEntry(0x08 + 5, [](Registers&) {
    enabledInside = pc::InterruptsEnabled();
    Eoi();
  });
  pc::RaiseIrq(5);
  EXPECT_FALSE(enabledInside);
  EXPECT_TRUE(pc::InterruptsEnabled());
}

TEST_F(Delivery, MaskedIrqWaitsForUnmask) {
  pc::OutPort(0x21, 0x08);
  EXPECT_EQ(pc::InPort(0x21), 0x08);
  pc::RaiseIrq(3);
  EXPECT_TRUE(events.empty());
  // Writing the mask register is itself a delivery point: with IF set, the waiting IRQ is taken
  // before the next line.
  pc::OutPort(0x21, 0x00);
  EXPECT_EQ(events, (std::vector<int>{3, -4}));
}

TEST_F(Delivery, LoweredRequestIsNotDelivered) {
  pc::DisableInterrupts();
  pc::RaiseIrq(3);
  pc::LowerIrq(3);
  pc::EnableInterrupts();
  EXPECT_TRUE(events.empty());
}

// IRQ 4's handler: a higher IRQ raised inside waits for sti; its own and a lower one wait
// for the end of interrupt.
void ServeFour(Registers&) {
  events.push_back(4);
  pc::RaiseIrq(1);
  pc::RaiseIrq(4);
  pc::RaiseIrq(6);
  events.push_back(100);  // nothing nested yet: IF is clear
  pc::EnableInterrupts();
  events.push_back(101);  // IRQ 1 has run; 4 and 6 wait for the EOI
  // Without this the EOI would let IRQ 4 in again at once, and its entry would be logged ahead of
  // this handler's -5.
  pc::DisableInterrupts();
  Eoi();
  events.push_back(-5);
}

TEST_F(Delivery, PriorityAndInServiceDecideNesting) {
  static int fourEntries = 0;
  fourEntries = 0;
  pc::SetVectorEntry(0x08 + 1, &RecordingHandler<1>);
  pc::SetVectorEntry(0x08 + 6, &RecordingHandler<6>);
  pc::SetVectorEntry(0x08 + 4, [](Registers& r) {
    // The count goes up before ServeFour runs, so the IRQ 4 it raises goes to the plain recorder;
    // otherwise each entry would raise another without end.
    if (fourEntries++ == 0) {
      ServeFour(r);
    } else {
      RecordingHandler<4>(r);
    }
  });
  pc::RaiseIrq(4);
  // IRQ 1 (1, -2) nests at the sti between 100 and 101. The second IRQ 4 and then IRQ 6 follow
  // only after the first handler has returned with -5.
  EXPECT_EQ(events, (std::vector<int>{4, 100, 1, -2, 101, -5, 4, -5, 6, -7}));
  EXPECT_EQ(pc::PicInService(), 0);
}

TEST_F(Delivery, InServiceRegisterReadsTheHandlersIrq) {
  pc::SetVectorEntry(0x08 + 2, [](Registers&) {
    // 0x0B makes reads of port 0x20 return the in-service register, and 0x0A the request register;
    // the choice holds until it is changed. IRQ 2 reads as 1 << 2, 0x04.
    pc::OutPort(0x20, 0x0B);
    observedInService = pc::InPort(0x20);
    Eoi();
  });
  pc::RaiseIrq(2);
  EXPECT_EQ(observedInService, 0x04);
  pc::OutPort(0x20, 0x0B);
  EXPECT_EQ(pc::InPort(0x20), 0);
  pc::OutPort(0x20, 0x0A);  // back to the request register
  pc::DisableInterrupts();
  pc::RaiseIrq(2);
  EXPECT_EQ(pc::InPort(0x20), 0x04);
}

TEST_F(Delivery, HandlerWithoutEoiBlocksItselfAndLowerIrqs) {
  pc::SetVectorEntry(0x08 + 2, [](Registers&) { events.push_back(2); });
  pc::RaiseIrq(2);
  // The first IRQ 2 is still in service, so this one stays requested, as does the lower-priority
  // IRQ 3.
  pc::RaiseIrq(2);
  pc::RaiseIrq(3);
  EXPECT_EQ(events, (std::vector<int>{2}));
  EXPECT_EQ(pc::PicInService(), 0x04);
  Eoi();  // with IF set the end of interrupt lets both through, IRQ 2 first
  EXPECT_EQ(events, (std::vector<int>{2, 2}));
  // Ends the second IRQ 2, which lets IRQ 3 in; that handler sends its own EOI.
  Eoi();
  EXPECT_EQ(events, (std::vector<int>{2, 2, 3, -4}));
}

TEST_F(Delivery, SoftwareInterruptPassesRegistersAndRestoresIf) {
  pc::SetVectorEntry(0x61, [](Registers& r) {
    r.SetAL(pc::Byte(r.AL() + 1));
    // The handler reports through the flags: carry means that IF was clear inside it.
    r.SetCarry(!pc::InterruptsEnabled());
    r.SetZero((r.flags & pc::InterruptFlag) != 0);  // the caller's flags, as pushed
    // Leaves IF set on purpose: the pass with callerIf false then shows that the return brings
    // back the caller's IF, not the handler's.
    pc::EnableInterrupts();
  });
  for (bool callerIf : {true, false}) {
    SCOPED_TRACE(callerIf);
    callerIf ? pc::EnableInterrupts() : pc::DisableInterrupts();
    Registers r;
    r.ax = 0x1234;
    pc::Interrupt(0x61, r);
    // Only AL changes: 0x34 becomes 0x35 and AH stays 0x12.
    EXPECT_EQ(r.ax, 0x1235);
    EXPECT_TRUE(r.Carry());
    EXPECT_EQ(r.Zero(), callerIf);
    EXPECT_EQ(pc::InterruptsEnabled(), callerIf);
  }
}

TEST_F(Delivery, HookChainsToTheHandlerItReplaced) {
  static pc::InterruptHandler previous = nullptr;
  pc::SetVectorEntry(0x62, [](Registers& r) { r.bx = 7; });
  // Must be read before the hook is installed, or previous would be the hook itself and the chain
  // would call itself forever.
  previous = pc::VectorEntry(0x62);
  pc::SetVectorEntry(0x62, [](Registers& r) {
    r.cx = 9;
    pc::CallHandler(previous, r);
  });
  Registers r;
  pc::Interrupt(0x62, r);
  EXPECT_EQ(r.bx, 7);
  EXPECT_EQ(r.cx, 9);
}

TEST_F(Delivery, UnsetVectorIsAnIret) {
  Registers r;
  r.ax = 5;
  pc::Interrupt(0x99, r);
  EXPECT_EQ(r.ax, 5);
  pc::SetVectorEntry(0x99, nullptr);
  EXPECT_NE(pc::VectorEntry(0x99), nullptr);
}

TEST_F(Delivery, UnattachedPortsReadFF) {
  EXPECT_EQ(pc::InPort(0x3FF), 0xFF);
  pc::OutPort(0x3FF, 1);  // ignored
}

}  // namespace
