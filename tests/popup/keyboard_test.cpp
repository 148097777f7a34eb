// The keyboard hook: the shift state stored with each key, the ring, interrupt 16h, keys
// that arrive while the kernel is busy, and installing and removing the hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "virtualpc/bios/key_buffer.h"
#include "virtualpc/devices/lowmem.h"
#include "port/runtime/dosunit.h"
#include "port/runtime/heap.h"
#include "tests/popup/popup_machine.h"

using namespace popup;
using popup_test::Stroke;

namespace {

// Both keys are given by scan code. KeyA's 1Eh comes back as the high byte of its key word, 1E61h.
constexpr hosttools::Key KeyA{0x1E};
constexpr hosttools::Key SysReq{0x54};

void InitAndSettle() {
  popup_test::InitAll();
  kernel::Reschedule();
}

// The two masks need not cover every bit, and a bit in neither goes unchecked.
// SysReqWithRightCtrl, for example, says nothing about CtrlEither.
struct ShiftCase {
  const char* name;
  unsigned modifiers;        // hosttools::Modifier bits held around the key
  bool sysReqHeld;
  ShiftState mustBeSet;
  ShiftState mustBeClear;
};

class StoredShiftState : public ::testing::TestWithParam<ShiftCase> {};

// Holds the parameter at namespace scope, since the lambda given to Run captures nothing.
ShiftCase shiftCase;

// The BIOS uses bit 10 of its shift flags for a held SysReq, while the stored state uses that bit
// for right Ctrl. The hook therefore cannot pass the BIOS word on as it is, and these cases tell
// the two meanings apart.
TEST_P(StoredShiftState, RightCtrlShowsInBit10AndSysReqNever) {
  shiftCase = GetParam();
  popup_test::Run([] {
    InitAndSettle();
    if (shiftCase.sysReqHeld) {
      // SysReq goes down before the stroke and up after it, so it is held at the moment the key is
      // stored.
      popup_test::Hold(SysReq);
      EXPECT_TRUE(pc::LowWord(pc::BiosDataSegment, pc::BdaShiftFlags) & 0x0400) << "the BIOS's own bit 10";
    }
    Stroke(KeyA, shiftCase.modifiers);
    if (shiftCase.sysReqHeld) popup_test::Release(SysReq);
    ASSERT_TRUE(KeyAvailable());
    ShiftState s = ShiftOf(GetKey());
    EXPECT_EQ(s & shiftCase.mustBeSet, shiftCase.mustBeSet) << std::hex << s;
    EXPECT_EQ(s & shiftCase.mustBeClear, 0) << std::hex << s;
  });
}

INSTANTIATE_TEST_SUITE_P(
    Keys, StoredShiftState,
    ::testing::Values(ShiftCase{"RightCtrl", hosttools::ModRightCtrl, false, CtrlEither | RightCtrl, LeftCtrl},
                      ShiftCase{"LeftCtrl", hosttools::ModLeftCtrl, false, CtrlEither | LeftCtrl, RightCtrl},
                      ShiftCase{"SysReq", 0, true, 0, RightCtrl | CtrlEither},
                      ShiftCase{"SysReqWithRightCtrl", hosttools::ModRightCtrl, true, RightCtrl, LeftCtrl},
                      ShiftCase{"LeftShift", hosttools::ModLeftShift, false, LeftShift, RightShift | RightCtrl}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyRing, TheHundredthKeyIsDroppedAndTheRestComeInOrder) {
  popup_test::Run([] {
    InitAndSettle();
    std::string typed;
    // The letters repeat after 26, so a lost or swapped key shows up as a wrong letter. The 100th
    // key, i = 99, would be "v" (99 % 26 = 21).
    for (int i = 0; i < 100; ++i) typed += char('a' + i % 26);
    popup_test::TypeText(typed);
    EXPECT_TRUE(KeyAvailable());
    EXPECT_EQ(kernel::SemValue(KeysAvailable), 99);
    // Stops at the 99 stored keys, because reading from an empty ring waits for a key.
    for (int i = 0; i < 99; ++i) {
      PopupKey k = GetKey();
      ASSERT_EQ(char(CharCode(k)), typed[i]) << "key " << i;
    }
    EXPECT_FALSE(KeyAvailable()) << "the 100th key was dropped";
    // A result of 0 does not by itself prove the ring empty, as a key can be stored as 0.
    // KeyAvailable gives the certain answer.
    EXPECT_EQ(PeekKey(), 0u);
  });
}

TEST(KeyRing, PeekKeyLeavesTheKeyAndFlushKeysEmptiesTheRing) {
  popup_test::Run([] {
    InitAndSettle();
    popup_test::TypeText("xyz");
    EXPECT_EQ(KeyWord(PeekKey()), 0x2D78);
    EXPECT_EQ(KeyWord(PeekKey()), 0x2D78);
    FlushKeys();
    EXPECT_FALSE(KeyAvailable());
    EXPECT_EQ(PeekKey(), 0u);
    // Flushing has to give back every slot to SlotsFree as well as take the keys out. Otherwise
    // the ring would hold fewer keys after each flush.
    EXPECT_EQ(kernel::SemValue(SlotsFree), KeyRingSize);
    popup_test::TypeText("q");
    EXPECT_EQ(KeyWord(GetKey()), 0x1071);
  });
}

TEST(KeyRing, AKeyArrivingWhileATaskHoldsTheRingLockIsDropped) {
  popup_test::Run([] {
    InitAndSettle();
    // The keyboard interrupt cannot wait for the lock, because the task holding it is the one it
    // interrupted and could not run on to release it.
    kernel::SemWait(KeyRingLock);
    popup_test::TypeText("a");
    kernel::SemSignal(KeyRingLock);
    EXPECT_FALSE(KeyAvailable());
    EXPECT_TRUE(pc::BiosKeyBufferEmpty()) << "the interrupt took it and threw it away";
  });
}

TEST(Int16, StatusOnAnEmptyRingSetsZeroAndLeavesAx) {
  popup_test::Run([] {
    InitAndSettle();
    // Functions 01h and 11h are the plain and the extended status call. The 34h in AL is a marker:
    // AX must come back as 0134h or 1134h.
    for (pc::Word function : {pc::Word(0x0100), pc::Word(0x1100)}) {
      pc::Registers r;
      r.ax = pc::Word(function | 0x34);
      pc::Interrupt(0x16, r);
      EXPECT_TRUE(r.Zero());
      EXPECT_EQ(r.ax, function | 0x34);
    }
    popup_test::TypeText("x");
    pc::Registers r;
    r.ax = 0x0100;
    // Set beforehand, so that a clear flag afterwards must be the handler's doing.
    r.SetZero(true);
    pc::Interrupt(0x16, r);
    EXPECT_FALSE(r.Zero());
    EXPECT_EQ(r.ax, 0x2D78);
    EXPECT_TRUE(KeyAvailable()) << "status leaves the key in the ring";
  });
}

// Ctrl-Break leaves the key word 0 in the BIOS buffer; drained after Ctrl was let go (the
// kernel was busy at the stroke) it is stored as the PopupKey 0. Status must still report
// it, or a reader that asks before it reads would never get past it.
TEST(Int16, StatusReportsAKeyWhoseWholePopupKeyIsZero) {
  popup_test::Run([] {
    InitAndSettle();
    // Function 05h puts both words into the BIOS buffer without a keyboard interrupt, so
    // PollKeyboard has to be called to move them into the ring.
    for (pc::Word keyWord : {pc::Word(0x0000), pc::Word(0x1E61)}) {
      pc::Registers store;
      store.ax = 0x0500;  // the BIOS stores CX as if typed
      store.cx = keyWord;
      pc::Interrupt(0x16, store);
      ASSERT_EQ(store.AL(), 0);
    }
    PollKeyboard();
    ASSERT_EQ(kernel::SemValue(KeysAvailable), 2);
    pc::Registers status;
    // AL starts at 34h, so the AX of 0 checked below must have been written by the handler.
    status.ax = 0x0134;
    pc::Interrupt(0x16, status);
    EXPECT_FALSE(status.Zero()) << "a key is waiting";
    EXPECT_EQ(status.ax, 0x0000) << "its key word";
    pc::Registers read;
    pc::Interrupt(0x16, read);
    EXPECT_EQ(read.ax, 0x0000);
    status.ax = 0x0100;
    pc::Interrupt(0x16, status);
    EXPECT_FALSE(status.Zero());
    EXPECT_EQ(status.ax, 0x1E61) << "the key behind it is reachable";
  });
}

pc::Word readByTask = 0;

TEST(Int16, ReadWaitsInTheCallingTaskOnlyAndOtherFunctionsReachTheBios) {
  popup_test::Run([] {
    InitAndSettle();
    // The lower-level read blocks inside interrupt 16h. It has to suspend just this task, or the
    // test would not get past the Reschedule below.
    kernel::TaskNo reader = kernel::CreateTask([](kernel::TaskParam) {
      pc::Registers r;
      r.ax = 0x1000;
      pc::Interrupt(0x16, r);
      readByTask = r.ax;
    }, 0, 6, 1000);
    kernel::Reschedule();
    EXPECT_EQ(kernel::GetTaskState(reader), kernel::Waiting) << "the reader waits on the ring";
    EXPECT_EQ(readByTask, 0);
    popup_test::TypeText("q");
    // The key makes the reader ready. It stores its result only when it is given the processor
    // here.
    kernel::Reschedule();
    EXPECT_EQ(readByTask, 0x1071);
    pc::Registers shifts;
    shifts.ax = 0x0200;
    popup_test::Hold(hosttools::keys::LeftShift);
    pc::Interrupt(0x16, shifts);
    EXPECT_EQ(shifts.AL() & LeftShift, LeftShift) << "function 02h is the BIOS's";
    popup_test::Release(hosttools::keys::LeftShift);
  });
}

TEST(KeyboardInterrupt, AKeyArrivingWhileTheKernelIsBusyWaitsForTheNextInterrupt) {
  popup_test::Run([] {
    InitAndSettle();
    kernel::EnterKernel();
    // Only the make code is sent while the kernel is busy. A whole stroke would send the break
    // code then too, leaving no later interrupt to drain the BIOS buffer.
    popup_test::Hold(KeyA);
    kernel::LeaveKernel();
    EXPECT_FALSE(KeyAvailable());
    EXPECT_FALSE(pc::BiosKeyBufferEmpty()) << "the BIOS holds the key meanwhile";
    popup_test::Release(KeyA);
    ASSERT_TRUE(KeyAvailable()) << "the release's interrupt drained it";
    EXPECT_EQ(KeyWord(GetKey()), 0x1E61);
  });
}

TEST(KeyboardInterrupt, PollKeyboardTakesWhatTheBusyKernelLeftBehind) {
  popup_test::Run([] {
    InitAndSettle();
    kernel::EnterKernel();
    // Make and break codes both arrive while the kernel is busy, so no further interrupt follows
    // and the two keys stay with the BIOS until they are polled.
    popup_test::TypeText("ab");
    kernel::LeaveKernel();
    EXPECT_FALSE(KeyAvailable());
    PollKeyboard();
    EXPECT_EQ(kernel::SemValue(KeysAvailable), 2);
    EXPECT_EQ(KeyWord(GetKey()), 0x1E61);
    EXPECT_EQ(KeyWord(GetKey()), 0x3062);
    // The kernel's SwitchInhibit points at this counter, so a value left above zero would keep the
    // timer from switching tasks.
    EXPECT_EQ(Int09Busy, 0);
  });
}

pc::InterruptHandler before09 = nullptr, before16 = nullptr;

TEST(PopupInit, HooksTheKeyboardAndTheExitProcedureUnhooksIt) {
  popup_test::Run([] {
    kernel::InitKernel();
    // Read between the two initialisations, so that the values are whatever InitPopup finds and
    // has to put back.
    before09 = rt::GetIntVec(0x09);
    before16 = rt::GetIntVec(0x16);
    InitPopup();
    EXPECT_EQ(rt::GetIntVec(0x09), Int09Handler);
    EXPECT_EQ(rt::GetIntVec(0x16), Int16Handler);
    EXPECT_EQ(kernel::SwitchInhibit, &Int09Busy);
    EXPECT_EQ(rt::ExitChainHead, PopupExit);
    EXPECT_GE(Int09Stack.bytes, Int09StackSize + pc::StackReserve());
    PopupExit();
    EXPECT_EQ(rt::GetIntVec(0x09), before09);
    EXPECT_EQ(rt::GetIntVec(0x16), before16);
    EXPECT_NE(Int09Busy, 0) << "no timer switch after the unit is gone";
    // The procedure has taken itself off the chain, so the program's normal end does not run it a
    // second time.
    EXPECT_NE(rt::ExitChainHead, PopupExit);
  });
}

TEST(PopupInit, KeysTypedBeforeTheHookAreInTheRingAtOnce) {
  popup_test::Run([] {
    kernel::InitKernel();
    // With no popup hook in place yet, the key lands in the BIOS buffer. InitPopup must fetch it
    // from there without waiting for another keystroke.
    popup_test::TypeText("k");
    InitPopup();
    ASSERT_TRUE(KeyAvailable());
    EXPECT_EQ(KeyWord(PeekKey()), 0x256B);
    EXPECT_TRUE(pc::BiosKeyBufferEmpty());
  });
}

std::string noMemoryTranscript;

TEST(PopupInit, TooLittleHeapForTheInterruptStackEndsWithCode1) {
  noMemoryTranscript = ::testing::TempDir() + "popup_nomem.txt";
  int code = popup_test::Run([] {
    kernel::InitKernel();
    // Each pass takes just over half of the largest free block, so that block shrinks until the
    // interrupt stack no longer fits. A block of 1000 bytes, for instance, loses 501 and leaves
    // 499.
    while (rt::HeapLargestFree() >= std::int32_t(Int09StackAllocation())) {
      rt::HeapAllocate(std::size_t(rt::HeapLargestFree()) / 2 + 1);
    }
    InitPopup();
    ADD_FAILURE() << "InitPopup returned";
  }, popup_test::WithTranscript(noMemoryTranscript));
  EXPECT_EQ(code, 1);
  EXPECT_NE(popup_test::ReadFile(noMemoryTranscript).find("No memory for Int09 stack! Terminating.\n"),
            std::string::npos);
}

struct HexCase {
  std::uint32_t value;
  const char* text;
};

// The value A0B0C0Dh has only seven digits and shows that a leading zero is filled in.
TEST(Hex, EightUpperCaseDigitsMostSignificantFirst) {
  for (HexCase c : {HexCase{0, "00000000"}, HexCase{0xFFFFFFFF, "FFFFFFFF"}, HexCase{0x0012011B, "0012011B"},
                    HexCase{0x4400, "00004400"}, HexCase{0xA0B0C0D, "0A0B0C0D"}}) {
    EXPECT_EQ(HexLong(c.value).view(), c.text);
  }
  EXPECT_EQ(HexByte(0xAF).view(), "AF");
  EXPECT_EQ(HexByte(0x05).view(), "05");
}

}  // namespace
