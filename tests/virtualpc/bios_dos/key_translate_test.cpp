// Scan codes to key words and shift flags, on the translation alone.
#include <gtest/gtest.h>

#include <vector>

#include "virtualpc/bios/key_translate.h"

namespace {

using pc::Byte;
using pc::KeyAction;
using pc::KeyboardState;
using pc::Word;

// Runs scan code sequences through pc::TranslateScanCode alone and checks the key words, special
// actions and shift flags that result. Feed is the one path in: it passes codes to a KeyboardState
// owned by the test and sorts the answers into an Outcome. The state remembers held shifts and
// locks between codes, so their order matters, and a second Feed on the same state carries on
// where the first stopped. Key words are checked by a parameter table, while flags, locks, Insert
// and the special keys have tests that inspect the state between feeds.
struct Outcome {
  std::vector<Word> keys;
  std::vector<KeyAction> specials;  // print screen, break
};

// Codes that yield KeyAction::None leave no trace here, so an empty Outcome means nothing was
// stored or triggered. Keys and specials go to separate lists, which loses their order relative to
// each other.
Outcome Feed(KeyboardState& state, const std::vector<Byte>& codes) {
  Outcome out;
  for (Byte code : codes) {
    pc::KeyResult r = pc::TranslateScanCode(state, code);
    if (r.action == KeyAction::StoreKey) out.keys.push_back(r.key);
    else if (r.action != KeyAction::None) out.specials.push_back(r.action);
  }
  return out;
}

// The name becomes part of the test's name, so it has to be unique and made of letters and digits.
// In {0x1E} giving {0x1E61}, the high byte of the word is the scan code and the low byte the
// character, here 61h for a.
struct KeyCase {
  const char* name;
  std::vector<Byte> codes;
  std::vector<Word> keys;
};

class KeyWords : public ::testing::TestWithParam<KeyCase> {};

// Each case starts from a fresh state, so no held key or lock leaks in from another. Whole lists
// are compared, so a surplus word fails just as a missing one does.
TEST_P(KeyWords, StoresTheTablesKeyWords) {
  KeyboardState state;
  EXPECT_EQ(Feed(state, GetParam().codes).keys, GetParam().keys);
}

// Shift 2A/AA, right Shift 36/B6, Ctrl 1D/9D, Alt 38/B8, E0 prefixes the right-hand and grey keys.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyWords,
    ::testing::Values(
        KeyCase{"F10", {0x44, 0xC4}, {0x4400}},
        KeyCase{"Esc", {0x01, 0x81}, {0x011B}},
        KeyCase{"AltEsc", {0x38, 0x01}, {0x0100}},
        KeyCase{"ShiftTab", {0x2A, 0x0F, 0x8F, 0xAA}, {0x0F00}},
        KeyCase{"CtrlTab", {0x1D, 0x0F}, {0x9400}},
        KeyCase{"AltX", {0x38, 0x2D, 0xAD, 0xB8}, {0x2D00}},
        KeyCase{"RightAltX", {0xE0, 0x38, 0x2D}, {0x2D00}},
        KeyCase{"PlainLetter", {0x1E}, {0x1E61}},
        KeyCase{"ShiftedLetter", {0x36, 0x1E}, {0x1E41}},
        KeyCase{"CtrlLetter", {0x1D, 0x2E}, {0x2E03}},
        KeyCase{"RightCtrlLetter", {0xE0, 0x1D, 0x2E}, {0x2E03}},
        KeyCase{"CtrlTwoGivesNul", {0x1D, 0x03}, {0x0300}},
        KeyCase{"CtrlOneGivesNothing", {0x1D, 0x02}, {}},
        KeyCase{"ShiftedDigitRow", {0x2A, 0x07, 0x0D}, {0x075E, 0x0D2B}},
        KeyCase{"CtrlBackspace", {0x1D, 0x0E}, {0x0E7F}},
        KeyCase{"CtrlEnter", {0x1D, 0x1C}, {0x1C0A}},
        KeyCase{"ShiftF1", {0x2A, 0x3B}, {0x5400}},
        KeyCase{"CtrlF10", {0x1D, 0x44}, {0x6700}},
        KeyCase{"AltF1", {0x38, 0x3B}, {0x6800}},
        KeyCase{"F11F12", {0x57, 0x58}, {0x8500, 0x8600}},
        KeyCase{"ShiftF12", {0x2A, 0x58}, {0x8800}},
        KeyCase{"AltF11", {0x38, 0x57}, {0x8B00}},
        KeyCase{"KeypadHomeWithoutNumLock", {0x47}, {0x4700}},
        KeyCase{"KeypadFiveWithoutNumLockGivesNothing", {0x4C}, {}},
        KeyCase{"ShiftedKeypadGivesDigit", {0x2A, 0x48}, {0x4838}},
        KeyCase{"NumLockKeypadDigits", {0x45, 0xC5, 0x47, 0x4C, 0x52, 0x53}, {0x4737, 0x4C35, 0x5230, 0x532E}},
        KeyCase{"NumLockThenShiftGivesCursorKeys", {0x45, 0xC5, 0x2A, 0x48}, {0x4800}},
        KeyCase{"GreyCursorIgnoresNumLock", {0x45, 0xC5, 0xE0, 0x48, 0xE0, 0xC8}, {0x4800}},
        KeyCase{"GreyCursorIgnoresShift", {0xE0, 0x2A, 0x2A, 0xE0, 0x4B}, {0x4B00}},
        KeyCase{"CtrlGreyHome", {0x1D, 0xE0, 0x47}, {0x7700}},
        KeyCase{"AltKeypadDigitGivesNothing", {0x38, 0x47}, {}},
        KeyCase{"KeypadMinusUnaffectedByNumLock", {0x45, 0xC5, 0x4A, 0x38, 0x4A}, {0x4A2D, 0x4A00}},
        KeyCase{"CapsLockLetters", {0x3A, 0xBA, 0x10, 0x02}, {0x1051, 0x0231}},
        KeyCase{"CapsLockWithShiftGivesLowerCase", {0x3A, 0xBA, 0x2A, 0x10}, {0x1071}},
        KeyCase{"CapsLockTwiceIsOff", {0x3A, 0xBA, 0x3A, 0xBA, 0x10}, {0x1071}},
        KeyCase{"ReleaseEndsShift", {0x2A, 0xAA, 0x1E}, {0x1E61}},
        KeyCase{"RepeatStoresEachTime", {0x1E, 0x1E, 0x9E}, {0x1E61, 0x1E61}},
        KeyCase{"SpaceWithAlt", {0x38, 0x39}, {0x3920}}),
    [](const auto& info) { return std::string(info.param.name); });

// The combined Ctrl flag in shift must outlast the release of either side while the other is held.
// That only works if the E0 prefix separates 1D from E0 1D and 9D from E0 9D.
TEST(ShiftFlags, RightCtrlSetsCtrlButNotLeftCtrl) {
  KeyboardState s;
  Feed(s, {0xE0, 0x1D});
  EXPECT_TRUE(s.shift & pc::CtrlDown);
  EXPECT_FALSE(s.shiftKeys & pc::LeftCtrlDown);
  Feed(s, {0x1D});
  EXPECT_TRUE(s.shiftKeys & pc::LeftCtrlDown);
  // Letting go of the right side leaves Ctrl down while the left one is held.
  Feed(s, {0xE0, 0x9D});
  EXPECT_TRUE(s.shift & pc::CtrlDown);
  Feed(s, {0x9D});
  EXPECT_FALSE(s.shift & pc::CtrlDown);
  EXPECT_FALSE(s.shiftKeys & pc::LeftCtrlDown);
}

// After right Alt and right Shift, shiftKeys stays 0, as it has a flag for left Alt but none set
// by these right-hand keys. The second feed presses the left pair before releasing the right pair,
// so Alt stays down throughout and Shift changes sides.
TEST(ShiftFlags, AltSidesAndShiftSidesAreTrackedApart) {
  KeyboardState s;
  Feed(s, {0xE0, 0x38, 0x36});
  EXPECT_EQ(s.shift, pc::AltDown | pc::RightShiftDown);
  EXPECT_EQ(s.shiftKeys, 0);
  Feed(s, {0x38, 0x2A, 0xE0, 0xB8, 0xB6});
  EXPECT_EQ(s.shift, pc::AltDown | pc::LeftShiftDown);
  EXPECT_EQ(s.shiftKeys, pc::LeftAltDown);
}

// onBit is the lasting state in shift, which flips with a press; keyBit is in shiftKeys and is set
// only while the key is held.
struct ToggleCase {
  const char* name;
  Byte make;
  Byte onBit, keyBit;
};

class LockKeys : public ::testing::TestWithParam<ToggleCase> {};

// The first press sets both bits, the release clears only keyBit, and the second press clears
// onBit again.
TEST_P(LockKeys, ToggleAtPressNotAtRepeatOrRelease) {
  const ToggleCase& c = GetParam();
  KeyboardState s;
  Feed(s, {c.make});
  EXPECT_EQ(s.shift & c.onBit, c.onBit);
  EXPECT_EQ(s.shiftKeys & c.keyBit, c.keyBit);
  Feed(s, {c.make, c.make});  // typematic repeats
  EXPECT_EQ(s.shift & c.onBit, c.onBit);
  Feed(s, {Byte(c.make | 0x80)});
  EXPECT_EQ(s.shift & c.onBit, c.onBit);
  EXPECT_EQ(s.shiftKeys & c.keyBit, 0);
  Feed(s, {c.make, Byte(c.make | 0x80)});
  EXPECT_EQ(s.shift & c.onBit, 0);
}

// Insert fits among the locks because a fresh state has Num Lock off, so 52 is the Insert key and
// not the digit 0.
INSTANTIATE_TEST_SUITE_P(
    Toggles, LockKeys,
    ::testing::Values(ToggleCase{"CapsLock", 0x3A, pc::CapsLockOn, pc::CapsLockKeyDown},
                      ToggleCase{"NumLock", 0x45, pc::NumLockOn, pc::NumLockKeyDown},
                      ToggleCase{"ScrollLock", 0x46, pc::ScrollLockOn, pc::ScrollLockKeyDown},
                      ToggleCase{"Insert", 0x52, pc::InsertOn, pc::InsertKeyDown}),
    [](const auto& info) { return std::string(info.param.name); });

// Code 52 has two meanings on the keypad: 5200 as Insert, 5230 as the digit 0 with Num Lock on.
// InsertOn may flip only for the first. The grey key, E0 52, is Insert even under Num Lock, so it
// turns the flag off at the end.
TEST(InsertKey, StoresItsKeyAndDoesNotToggleWhenItIsTheDigitZero) {
  KeyboardState s;
  EXPECT_EQ(Feed(s, {0x52, 0xD2}).keys, std::vector<Word>{0x5200});
  EXPECT_TRUE(s.shift & pc::InsertOn);
  Feed(s, {0x45, 0xC5});  // Num Lock on: the keypad key types 0
  EXPECT_EQ(Feed(s, {0x52, 0xD2}).keys, std::vector<Word>{0x5230});
  EXPECT_TRUE(s.shift & pc::InsertOn);
  EXPECT_EQ(Feed(s, {0xE0, 0x52, 0xE0, 0xD2}).keys, std::vector<Word>{0x5200});  // the grey one
  EXPECT_FALSE(s.shift & pc::InsertOn);
}

TEST(SpecialKeys, PrintScreenBreakAndSysReq) {
  KeyboardState s;
  // E0 2A and E0 AA only wrap the real code E0 37. The list must hold exactly one entry, so
  // neither the wrapping nor the release E0 B7 may trigger a second print.
  EXPECT_EQ(Feed(s, {0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA}).specials,
            std::vector<KeyAction>{KeyAction::PrintScreen});
  EXPECT_EQ(s.shift, 0) << "the wrapped shift codes are no shift";
  // Code 46 is Scroll Lock by itself and becomes Break because Ctrl (1D) is held.
  EXPECT_EQ(Feed(s, {0x1D, 0x46, 0xC6, 0x9D}).specials, std::vector<KeyAction>{KeyAction::Break});
  EXPECT_FALSE(s.shift & pc::ScrollLockOn) << "Ctrl-Break is no Scroll Lock press";
  Feed(s, {0x54});
  EXPECT_TRUE(s.shiftKeys & pc::SysReqDown);
  Feed(s, {0xD4});
  EXPECT_FALSE(s.shiftKeys & pc::SysReqDown);
}

// Pause arrives as one six-code sequence. The following 1E only ends the pause and stores nothing;
// the 1E after that types an a again.
TEST(SpecialKeys, PauseHoldsUntilTheNextKeyWhichIsUsedUp) {
  KeyboardState s;
  Outcome pause = Feed(s, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});
  EXPECT_TRUE(pause.keys.empty());
  EXPECT_TRUE(s.shiftKeys & pc::PauseActive);
  // Taken singly, 1D would press Ctrl and 45 would switch Num Lock on.
  EXPECT_FALSE(s.shift & (pc::CtrlDown | pc::NumLockOn)) << "the sequence's codes are not keys";
  EXPECT_TRUE(Feed(s, {0x1E, 0x9E}).keys.empty());
  EXPECT_FALSE(s.shiftKeys & pc::PauseActive);
  EXPECT_EQ(Feed(s, {0x1E}).keys, std::vector<Word>{0x1E61});
}

}  // namespace
