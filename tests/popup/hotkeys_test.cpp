// Hotkey registration, waiting and matching, and the system dump hotkey.
#include <gtest/gtest.h>

#include <string>

#include "tests/popup/popup_machine.h"

using namespace popup;
using popup_test::Stroke;

namespace {

// The low word is the BIOS key word (scan code 44h over character 0) and the high word is the
// shift mask. A zero mask asks for no shift key at all.
constexpr PopupKey F10 = 0x00004400;
constexpr PopupKey EscNoShift = 0x0000011B;
constexpr PopupKey EscLeftShift = 0x0002011B;

// Indexed by slot number. Slots count from 1, since 0 is PopupRegister's refusal, hence the extra
// element. Nothing resets the counts, and several tests use slot 2, so the exact numbers rely on
// each test having its own process.
int wakeups[HotkeySlots + 1] = {};

// A popup task: waits on the slot given as its parameter and counts the presses.
void CountingPopup(kernel::TaskParam slot) {
  while (PopupWait(std::uint8_t(slot))) ++wakeups[slot];
}

// Call this before the stroke under test: a hotkey whose task has not yet reached PopupWait goes
// to the ring as an ordinary key. A failed ASSERT leaves only this helper, and the calling test
// goes on.
void StartPopup(std::uint8_t slot) {
  ASSERT_GT(kernel::CreateTask(CountingPopup, slot, 6, 1000), 0);
  kernel::Reschedule();  // it runs up to its PopupWait
}

void InitAndSettle() {
  popup_test::InitAll();
  kernel::Reschedule();  // the Sys-Dump task reaches its PopupWait
}

TEST(Hotkeys, SameKeyAndMaskTwiceIsRefusedAnotherMaskGetsItsOwnSlot) {
  popup_test::Run([] {
    InitAndSettle();
    std::uint8_t first = PopupRegister(F10);
    EXPECT_EQ(first, 2) << "slot 1 holds the Sys-Dump key";
    EXPECT_EQ(PopupRegister(F10), 0);
    EXPECT_EQ(PopupRegister(F10 | (PopupKey(CtrlEither) << 16)), 3);
    EXPECT_EQ(PopupRegister(0), 0) << "key 0 with mask 0 would look like a free slot";
    // Slots 2 and 3 are taken by now, so slot 4 is where a wrongly accepted key would have landed.
    EXPECT_EQ(HotkeyTable[4].key, 0) << "a refusal changes nothing";
  });
}

TEST(Hotkeys, NineteenOwnHotkeysFitBesideSysDumpAndTheNextIsRefused) {
  popup_test::Run([] {
    InitAndSettle();
    EXPECT_EQ(SysDumpSlot, 1);
    // The keys run from 3B00h to 4D00h and fill slots 2 to 20. With Sys-Dump in slot 1 the table
    // is then full.
    for (std::uint8_t i = 0; i < 19; ++i) {
      EXPECT_EQ(PopupRegister(PopupKey(0x3B00 + 0x100 * i)), i + 2);
    }
    // This key is not yet in the table, so only the lack of a free slot can refuse it.
    EXPECT_EQ(PopupRegister(0x00001E61), 0);
  });
}

TEST(Hotkeys, PopupWaitOnABadSlotIsFalseWithoutBlocking) {
  popup_test::Run([] {
    InitAndSettle();
    // The values are the refusal number 0, a valid but unregistered slot, the first number past
    // the last slot (20), and the largest byte.
    for (std::uint8_t slot : {0, 5, 21, 255}) EXPECT_FALSE(PopupWait(slot)) << int(slot);
    EXPECT_FALSE(kernel::KernelFlags.kernelBusy) << "the refusal leaves the kernel";
  });
}

TEST(Hotkeys, WaitingTaskIsWokenAndTheKeyConsumed) {
  popup_test::Run([] {
    InitAndSettle();
    std::uint8_t slot = PopupRegister(F10);
    StartPopup(slot);
    Stroke(hosttools::keys::Function(10));
    EXPECT_FALSE(KeyAvailable()) << "a hotkey does not reach the ring";
    // The interrupt only makes the popup task ready. The count rises once that task gets to run.
    kernel::Reschedule();
    EXPECT_EQ(wakeups[slot], 1);
  });
}

TEST(Hotkeys, KeyOfATaskThatIsNotWaitingIsAnOrdinaryKey) {
  popup_test::Run([] {
    InitAndSettle();
    PopupRegister(F10);
    Stroke(hosttools::keys::Function(10));
    ASSERT_TRUE(KeyAvailable());
    EXPECT_EQ(KeyWord(GetKey()), 0x4400);
  });
}

// Esc registered first without a mask and then with left Shift: the first slot matches
// Shift-Esc too and decides alone.
TEST(Hotkeys, OnlyTheFirstMatchingSlotDecides) {
  popup_test::Run([] {
    InitAndSettle();
    std::uint8_t plain = PopupRegister(EscNoShift);
    std::uint8_t shifted = PopupRegister(EscLeftShift);
    ASSERT_LT(plain, shifted);
    StartPopup(shifted);
    // Both slots match this stroke. Slot 2 comes first and has nobody waiting, so the key goes to
    // the ring although slot 3's task is waiting.
    Stroke(hosttools::keys::Esc, hosttools::ModLeftShift);
    kernel::Reschedule();
    EXPECT_EQ(wakeups[shifted], 0) << "the first slot's task does not wait";
    ASSERT_TRUE(KeyAvailable());
    PopupKey k = GetKey();
    EXPECT_EQ(KeyWord(k), 0x011B);
    EXPECT_TRUE(ShiftOf(k) & LeftShift);
    StartPopup(plain);
    Stroke(hosttools::keys::Esc, hosttools::ModLeftShift);
    kernel::Reschedule();
    EXPECT_EQ(wakeups[plain], 1);
    EXPECT_EQ(wakeups[shifted], 0);
  });
}

TEST(Hotkeys, PopupOffStoresHotkeysAsOrdinaryKeysAndPopupOnRestoresThem) {
  popup_test::Run([] {
    InitAndSettle();
    std::uint8_t slot = PopupRegister(F10);
    StartPopup(slot);
    PopupOff();
    Stroke(hosttools::keys::Function(10));
    kernel::Reschedule();
    EXPECT_EQ(wakeups[slot], 0);
    EXPECT_EQ(KeyWord(GetKey()), 0x4400);
    PopupOn();
    Stroke(hosttools::keys::Function(10));
    kernel::Reschedule();
    EXPECT_EQ(wakeups[slot], 1);
  });
}

TEST(Hotkeys, DiscardKeysDropsOrdinaryKeysButHotkeysStillFire) {
  popup_test::Run([] {
    InitAndSettle();
    std::uint8_t slot = PopupRegister(F10);
    StartPopup(slot);
    DiscardKeys = true;
    popup_test::TypeText("ab");
    Stroke(hosttools::keys::Function(10));
    kernel::Reschedule();
    EXPECT_FALSE(KeyAvailable());
    EXPECT_EQ(wakeups[slot], 1);
    DiscardKeys = false;
    // Reading "c" as the first key shows that "a" and "b" were thrown away and not merely held
    // back until the flag was cleared.
    popup_test::TypeText("c");
    EXPECT_EQ(KeyWord(GetKey()), 0x2E63);
  });
}

// The name also goes into the transcript's file name, so the two cases do not write to the same
// file.
struct SysDumpCase {
  const char* name;
  bool scrollLock;
  bool reportExpected;
};

class SysDump : public ::testing::TestWithParam<SysDumpCase> {};

std::string transcriptPath;

TEST_P(SysDump, ShiftEscPrintsTheReportOnlyWithScrollLockOn) {
  transcriptPath = ::testing::TempDir() + "sysdump_" + GetParam().name + ".txt";
  static bool scrollLock;
  // Assigned apart from the declaration because a static's initializer runs only once, which would
  // keep the first case's value if both ran in one process. Being static, it can be read by the
  // lambda without a capture.
  scrollLock = GetParam().scrollLock;
  popup_test::Run([] {
    InitAndSettle();
    if (scrollLock) Stroke(hosttools::keys::ScrollLock);
    Stroke(hosttools::keys::Esc, hosttools::ModLeftShift);
    kernel::Reschedule();
    EXPECT_EQ(KeyAvailable(), !scrollLock) << "a Sys-Dump press is consumed";
  }, popup_test::WithTranscript(transcriptPath));
  std::string out = popup_test::ReadFile(transcriptPath);
  bool reported = out.find("No.  Status      Priority   Slice  Stack free  CPU     Excl.") != std::string::npos;
  EXPECT_EQ(reported, GetParam().reportExpected) << out;
  if (reported) {
    EXPECT_NE(out.find("  3   Running    Pri_Kernel"), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(ScrollLock, SysDump,
                         ::testing::Values(SysDumpCase{"on", true, true}, SysDumpCase{"off", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
