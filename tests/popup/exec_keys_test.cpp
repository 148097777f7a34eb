// Key words read through interrupt 16h turned into a terminal program's input.
#include <gtest/gtest.h>

#include <string>

#include "virtualpc/dos/exec_keys.h"

namespace {

struct KeyCase {
  const char* name;
  // The scan code is in the high byte and the character in the low byte.
  pc::Word key;
  // Empty when the key sends nothing.
  std::string bytes;
};

class TerminalInput : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TerminalInput, KeyWordGivesTheBytesATerminalSends) {
  // The last two arguments are the terminal's erase and interrupt characters.
  pc::TerminalBytes out = pc::BytesForKey(GetParam().key, '\x7f', '\x03');
  EXPECT_EQ(std::string(out.bytes, out.count), GetParam().bytes);
}

// The high byte separates keys that share a character: 0E08h is Backspace and sends the erase
// character, while 2308h is Ctrl+H and sends 08h. Likewise E0h marks a grey key only beside a scan
// code: 4BE0h is the left arrow, 00E0h is the character alpha.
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

// What reaches a POSIX shell for what was typed (DEL erases, ^U kills the line).
struct ExitCase {
  const char* name;
  std::string typed;
  std::string sent;
};

class ExitWatch : public ::testing::TestWithParam<ExitCase> {};

// Filter returns what to pass on for the bytes it is given, and the watcher remembers the line
// between calls.
TEST_P(ExitWatch, ExitInAnyCaseReachesTheShellAsExit) {
  pc::ExitInAnyCase watch;
  std::string sent;
  // One byte at a time, as keys come.
  for (char c : GetParam().typed) sent += watch.Filter(std::string_view(&c, 1), '\x7f', '\x15');
  EXPECT_EQ(sent, GetParam().sent);
}

// Letters pass at once, so a wrong spelling can be corrected only at Enter: one erase for each
// character still on the line, then "exit" and the return. " EXIT " takes six erases; EXITS with
// its S already erased takes four more. The literals are split because a hexadecimal escape would
// otherwise swallow the e that follows it.
INSTANTIATE_TEST_SUITE_P(
    Lines, ExitWatch,
    ::testing::Values(ExitCase{"Upper", "EXIT\r", "EXIT\x7f\x7f\x7f\x7f" "exit\r"},
                      ExitCase{"Mixed", "Exit\r", "Exit\x7f\x7f\x7f\x7f" "exit\r"},
                      ExitCase{"LowerPassesAsItIs", "exit\r", "exit\r"},
                      ExitCase{"WithBlanks", " EXIT \r", " EXIT \x7f\x7f\x7f\x7f\x7f\x7f" "exit\r"},
                      ExitCase{"CorrectedByErase", "EXITS\x7f\r", "EXITS\x7f\x7f\x7f\x7f\x7f" "exit\r"},
                      ExitCase{"AfterAKilledLine", "ls\x15" "EXIT\r", "ls\x15" "EXIT\x7f\x7f\x7f\x7f" "exit\r"},
                      ExitCase{"SecondLine", "ls\rEXIT\r", "ls\rEXIT\x7f\x7f\x7f\x7f" "exit\r"},
                      ExitCase{"OtherWordsPass", "EXITS\rECHO EXIT\r", "EXITS\rECHO EXIT\r"},
                      // A cursor key moved within the line: what the shell holds is unknown.
                      ExitCase{"UnfollowableLine", "EXIT\x1b[D\r", "EXIT\x1b[D\r"},
                      ExitCase{"FollowedAgainNextLine", "\x1b[A\rEXIT\r", "\x1b[A\rEXIT\x7f\x7f\x7f\x7f" "exit\r"}),
    [](const auto& info) { return std::string(info.param.name); });

// The last part of the path decides, and it has to match as a whole: shx is no shell, nor is a
// program inside a directory called sh.
TEST(ExitWatch, OnlyPosixShellsAreWatched) {
  for (const char* shell : {"/bin/sh", "/bin/bash", "/usr/bin/dash", "zsh"}) EXPECT_TRUE(pc::IsPosixShell(shell)) << shell;
  for (const char* other : {"/bin/cat", "/usr/bin/python3", "/bin/shx", "", "/opt/sh/prog"})
    EXPECT_FALSE(pc::IsPosixShell(other)) << other;
  // A null name is accepted and counts as no shell.
  EXPECT_FALSE(pc::IsPosixShell(nullptr));
}

}  // namespace
