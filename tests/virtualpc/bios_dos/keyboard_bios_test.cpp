// Keys through the controller, interrupt 09h and interrupt 16h on a powered machine.
#include <vector>

#include "virtualpc/bios/key_buffer.h"
#include "virtualpc/bios/key_translate.h"
#include "virtualpc/devices/pic.h"
#include "virtualpc/devices/ports.h"
#include "virtualpc/devices/speaker.h"
#include "tests/virtualpc/bios_dos/machine_fixture.h"

namespace bios_dos_test {
namespace {

using pc::Byte;
using pc::Word;

// Follows keys through the whole machine: scan codes enter at the controller, interrupt 09h turns
// them into buffered key words and flags, and interrupt 16h reads, peeks at or stores them. Type
// and Tap return only when the controller holds no more codes, so the checks after them see a
// settled state. Tests that need a code to stay pending turn interrupts off and call PressScanCode
// themselves. KeyStatusPolling powers the machine on in its own way, to compare a running clock
// with the deterministic one.
class KeyboardBios : public MachineTest {};

TEST_F(KeyboardBios, PowerOnHasNoKeysNoShiftsAndNoLocks) {
  EXPECT_EQ(ShiftWord(), 0);
  EXPECT_TRUE(pc::BiosKeyBufferEmpty());
  EXPECT_TRUE(pc::KeyboardReady());
  EXPECT_EQ(Call(0x16, 0x0200).AL(), 0);
}

// Shift is already released when the first key is read, yet the word is 1E41, a capital A: the
// character is fixed when the key arrives, not when it is read. Functions 00h and 10h take from
// the same buffer.
TEST_F(KeyboardBios, TypedKeysAreReadInOrderWithTheirShiftState) {
  Type({0x2A});  // left Shift held
  Tap(0x1E);
  Type({0xAA});
  Tap(0x44);
  EXPECT_EQ(Call(0x16, 0x0000).ax, 0x1E41);
  EXPECT_EQ(Call(0x16, 0x1000).ax, 0x4400);
  EXPECT_TRUE(pc::BiosKeyBufferEmpty());
}

TEST_F(KeyboardBios, StatusLeavesAxAndSetsZeroWhenEmpty) {
  for (Word function : {Word(0x0100), Word(0x1100)}) {
    pc::Registers r;
    r.ax = Word(function | 0x34);
    // Zero is cleared beforehand so that finding it set proves the service did it. The 34h in AL
    // likewise shows whether AX was touched.
    r.SetZero(false);
    pc::Interrupt(0x16, r);
    EXPECT_TRUE(r.Zero());
    EXPECT_EQ(r.ax, function | 0x34);
  }
}

// Both status functions only peek, so three calls see the same word; function 00h removes it and
// the last status finds nothing.
TEST_F(KeyboardBios, StatusShowsTheKeyAndLeavesItInTheBuffer) {
  Tap(0x01);
  pc::Registers r = Call(0x16, 0x0100);
  EXPECT_FALSE(r.Zero());
  EXPECT_EQ(r.ax, 0x011B);
  EXPECT_EQ(Call(0x16, 0x1100).ax, 0x011B);
  EXPECT_EQ(Call(0x16, 0x0000).ax, 0x011B);
  EXPECT_TRUE(Call(0x16, 0x0100).Zero());
}

// With interrupts off the code stays at the controller and the buffer stays empty. The read has to
// let interrupts in while it waits, or it would never return.
TEST_F(KeyboardBios, ReadWaitsForAKeyThatArrivesMeanwhile) {
  pc::DisableInterrupts();
  pc::PressScanCode(0x2D);  // delivered only once the reader waits with interrupts on
  EXPECT_TRUE(pc::BiosKeyBufferEmpty());
  pc::Registers r = Call(0x16, 0x0000);
  EXPECT_EQ(r.ax, 0x2D78);
  EXPECT_FALSE(pc::InterruptsEnabled()) << "the caller's interrupt flag comes back";
  pc::EnableInterrupts();
}

TEST_F(KeyboardBios, FullBufferHoldsFifteenKeysAndBeepsForTheSixteenth) {
  std::uint64_t bells = pc::BellsRung();
  // The codes run from 10h to 19h and then start over, so the fifteenth key is 14h. Each Tap adds
  // one word, as releases store none.
  for (int i = 0; i < 15; ++i) Tap(Byte(0x10 + i % 10));
  EXPECT_EQ(pc::BellsRung(), bells);
  EXPECT_TRUE(pc::BiosKeyBufferFull());
  EXPECT_FALSE(pc::KeyboardReady()) << "a full buffer holds typing back";
  Tap(0x1E);
  EXPECT_EQ(pc::BellsRung(), bells + 1);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(Call(0x16, 0x0000).AH(), 0x10 + i % 10);
  EXPECT_TRUE(Call(0x16, 0x0100).Zero()) << "the dropped key never arrives";
  EXPECT_TRUE(pc::KeyboardReady());
}

TEST_F(KeyboardBios, ShiftFlagsInTheDataArea) {
  Type({0xE0, 0x1D, 0x45, 0xC5, 0x38});  // right Ctrl and left Alt held, Num Lock on
  // The low byte holds the combined flags and locks, the high byte the keys held, hence the shift
  // by 8 for left Alt.
  EXPECT_EQ(ShiftWord(), pc::CtrlDown | pc::AltDown | pc::NumLockOn | (pc::LeftAltDown << 8));
  pc::Registers r = Call(0x16, 0x1200);
  EXPECT_EQ(r.AL(), pc::CtrlDown | pc::AltDown | pc::NumLockOn);
  EXPECT_EQ(r.AH(), 0x04 | 0x02) << "right Ctrl and left Alt";
}

// The key word is passed in CX. AL answers 0 when it was stored and 1 when the buffer was full,
// with the same limit of fifteen as for typed keys.
TEST_F(KeyboardBios, StoreKeyFunctionFillsTheBufferUntilFull) {
  for (int i = 0; i < 15; ++i) EXPECT_EQ(Call(0x16, 0x0500, 0, Word(0x3920)).AL(), 0);
  EXPECT_EQ(Call(0x16, 0x0500, 0, Word(0x3920)).AL(), 1);
}

// Bit 1 is the keyboard's request line. Were it left in service, the controller would hold back
// every later keyboard interrupt.
TEST_F(KeyboardBios, EveryKeyIsAcknowledgedAtTheController) {
  Tap(0x1E);
  EXPECT_EQ(pc::PicInService(), 0);
  EXPECT_EQ(pc::PicRequests() & 0x02, 0);
}

TEST_F(KeyboardBios, CtrlBreakEmptiesTheBufferAndCallsInterrupt1B) {
  // The handler is a lambda without captures, so its counter has to be static; it is reset because
  // a static outlives a repeated run of the test.
  static int breaks;
  breaks = 0;
  pc::SetVectorEntry(0x1B, [](pc::Registers&) { ++breaks; });
  Tap(0x1E);
  Type({0x1D, 0x46, 0xC6, 0x9D});
  EXPECT_EQ(breaks, 1);
  // The a typed before is gone, and a single word of 0000 stands in its place.
  EXPECT_EQ(Call(0x16, 0x0000).ax, 0x0000);
  EXPECT_TRUE(Call(0x16, 0x0100).Zero());
  EXPECT_EQ(pc::PicInService(), 0);
}

// A handler of its own that reads port 60h twice per interrupt, as some do.
std::vector<Byte> seen;
// Writing 20h to port 20h is the end of interrupt. Until then both reads must return the same
// code.
void ReadTwice(pc::Registers&) {
  seen.push_back(pc::InPort(0x60));
  seen.push_back(pc::InPort(0x60));
  pc::OutPort(0x20, 0x20);
}

TEST_F(KeyboardBios, NextCodeIsOfferedOnlyAfterTheInterruptWasAcknowledged) {
  seen.clear();
  pc::SetVectorEntry(0x09, ReadTwice);
  pc::DisableInterrupts();
  pc::PressScanCode(0x1E);
  pc::PressScanCode(0x9E);
  EXPECT_FALSE(pc::KeyboardReady()) << "codes are pending";
  pc::EnableInterrupts();
  while (pc::KeyboardHoldsCodes()) pc::HaltUntilInterrupt();
  EXPECT_EQ(seen, (std::vector<Byte>{0x1E, 0x1E, 0x9E, 0x9E}));
}

// A program that polls the key status with no key waiting only spins: from the third empty
// poll within one tick the service halts until the next interrupt. Each halt here ends
// with a tick (the only device that interrupts), so the tick count shows the halts.
class KeyStatusPolling : public MachineTest {
 protected:
  // Left empty so that each test picks its clock by calling PowerOnRealTime or PowerOn itself.
  void SetUp() override {}
  static void PowerOnRealTime() {
    pc::ConnectInterruptHardware();
    pc::CpuPowerOn(false);
    pc::BiosPowerOn();
    pc::DosPowerOn(0x0616);
    pc::OutPort(0x43, 0x36);  // counter 0, mode 3, about 1 kHz
    // The low byte goes first, then the high one: 04A9h is 1193, and 1,193,182 Hz divided by 1193
    // gives about 1000 ticks a second, so each halt is short.
    pc::OutPort(0x40, 0xA9);
    pc::OutPort(0x40, 0x04);
    pc::EnableInterrupts();
  }
  static std::uint32_t Ticks() {
    return std::uint32_t(pc::LowWord(pc::BiosDataSegment, pc::BdaTickCount)) |
           std::uint32_t(pc::LowWord(pc::BiosDataSegment, pc::BdaTickCount + 2)) << 16;
  }
  static bool PollsFindNothing(int polls) {
    for (int i = 0; i < polls; ++i) {
      if (!Call(0x16, 0x0100).Zero()) return false;
    }
    return true;
  }
  static constexpr int Polls = 30;
};

TEST_F(KeyStatusPolling, SpinningOnAnEmptyBufferHaltsUntilTheNextInterrupt) {
  PowerOnRealTime();
  const std::uint32_t before = Ticks();
  EXPECT_TRUE(PollsFindNothing(Polls));
  // Thirty polls with a halt at every third make ten halts; one is allowed for as slack, so at
  // least 9 ticks must pass.
  EXPECT_GE(Ticks() - before, std::uint32_t(Polls / 3 - 1));
  EXPECT_TRUE(pc::InterruptsEnabled());
}

TEST_F(KeyStatusPolling, NeverHaltsWithInterruptsOff) {
  PowerOnRealTime();
  pc::DisableInterrupts();
  const std::uint32_t before = Ticks();
  EXPECT_TRUE(PollsFindNothing(Polls));
  EXPECT_EQ(Ticks(), before) << "no tick handler can have run";
  EXPECT_FALSE(pc::InterruptsEnabled());
  pc::EnableInterrupts();
}

// On this clock a halt raises a tick itself, so an unchanged count means that polling did not
// halt.
TEST_F(KeyStatusPolling, DeterministicClockIsNotAdvancedByPolling) {
  PowerOn(0x0616);
  const std::uint32_t before = Ticks();
  EXPECT_TRUE(PollsFindNothing(Polls));
  EXPECT_EQ(Ticks(), before);
}

}  // namespace
}  // namespace bios_dos_test
