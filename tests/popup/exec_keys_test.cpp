// Key words read through interrupt 16h turned into a terminal program's input.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos/exec_keys.h"

namespace {

struct KeyCase {
  const char* name;
  pc::Word key;
  std::string bytes;
};

class TerminalInput : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TerminalInput, KeyWordGivesTheBytesATerminalSends) {
  pc::TerminalBytes out = pc::BytesForKey(GetParam().key, '\x7f', '\x03');
  EXPECT_EQ(std::string(out.bytes, out.count), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalInput,
    ::testing::Values(KeyCase{"Letter", 0x1E61, "a"}, KeyCase{"Enter", 0x1C0D, "\r"},
                      KeyCase{"BackspaceIsTheEraseCharacter", 0x0E08, "\x7f"},
                      KeyCase{"CtrlHStaysCtrlH", 0x2308, "\b"}, KeyCase{"CtrlC", 0x2E03, "\x03"},
                      KeyCase{"CtrlBreakIsTheInterruptCharacter", 0x0000, "\x03"},
                      KeyCase{"Up", 0x4800, "\x1b[A"}, KeyCase{"GreyLeft", 0x4BE0, "\x1b[D"},
                      KeyCase{"Home", 0x4700, "\x1b[H"}, KeyCase{"Insert", 0x5200, "\x1b[L"},
                      KeyCase{"ShiftTab", 0x0F00, "\x1b[Z"}, KeyCase{"F10", 0x4400, "\x1b[21~"},
                      KeyCase{"CodePage437CharacterAsUtf8", 0x0082, "\xc3\xa9"},
                      KeyCase{"AlphaTypedOnTheKeypadIsNoGreyKey", 0x00E0, "\xce\xb1"},
                      KeyCase{"AltLetterHasNoMeaning", 0x1E00, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalInputSettings, BackspaceAndBreakFollowTheTerminal) {
  EXPECT_EQ(pc::BytesForKey(0x0E08, '\b', '\x03').bytes[0], '\b');
  EXPECT_EQ(pc::BytesForKey(0x0000, '\x7f', '\x1c').bytes[0], '\x1c');
}

}  // namespace
