/*
 * Checks how command-line arguments become a MachineConfig and how wrong ones are refused. Parse
 * stands between most tests and ParseMachineOptions: it builds an argv, captures both output
 * streams and returns the result, exit code, error text and config as one Outcome. Accepted
 * arguments are compared with fields of the config, while a table of bad ones expects a false
 * result, exit code 2 and a telling message. The help test calls the parser directly, because it
 * needs the standard output that Parse drops.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/host/machine.h"

namespace pc {
namespace {

struct Outcome {
  bool run;
  int exitCode;
  std::string err;
  MachineConfig config;
};

// Takes the arguments by value because argv points into the strings themselves. The program name
// goes in before the pointers are taken, since inserting later would move the strings. The closing
// null pointer follows the convention of main and is not counted in the size passed on.
Outcome Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "prog");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Outcome outcome{};
  // No test expects -1, so an exit code the parser left alone cannot pass for 0 or 2.
  outcome.exitCode = -1;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  outcome.run = ParseMachineOptions(int(args.size()), argv.data(), "prog", "A test program.", outcome.config,
                                    &outcome.exitCode);
  // The text is dropped, but the capture has to be ended: GoogleTest allows one capture of a
  // stream at a time, and the next Parse starts another.
  testing::internal::GetCapturedStdout();
  outcome.err = testing::internal::GetCapturedStderr();
  return outcome;
}

TEST(Options, DefaultsWithoutATerminal) {
  if (isatty(STDOUT_FILENO)) GTEST_SKIP() << "the default display depends on standard output";
  Outcome o = Parse({});
  ASSERT_TRUE(o.run) << o.err;
  EXPECT_EQ(o.config.display, Display::None);
  EXPECT_EQ(o.config.keyIntervalMs, 30u);
  // The major version is in the high byte and the minor in the low one: 06h and 16h are 6 and 22.
  EXPECT_EQ(o.config.dosVersion, 0x0616);
  EXPECT_EQ(o.config.heapBytes, std::size_t(16) << 20);
  EXPECT_EQ(o.config.timeoutSeconds, 0);
  EXPECT_FALSE(o.config.deterministicTimer);
}

TEST(Options, EveryOptionReachesTheConfig) {
  // The <dump> in the keys is accepted because --screen-dump is given too. --keys-file is left
  // out, as it cannot be combined with --keys.
  Outcome o = Parse({"--display", "none", "--keys", "ab<dump>", "--key-interval", "5", "--screen-dump", "s.txt",
                     "--transcript", "t.txt", "--serial1", "pty", "--serial2", "loopback", "--printer", "file:p.txt",
                     "--heap", "65536", "--timeout", "2.5", "--dos-version", "3.3", "--deterministic-timer"});
  ASSERT_TRUE(o.run) << o.err;
  EXPECT_EQ(o.config.keys, "ab<dump>");
  EXPECT_EQ(o.config.keyIntervalMs, 5u);
  EXPECT_EQ(o.config.screenDump, "s.txt");
  EXPECT_EQ(o.config.transcript, "t.txt");
  EXPECT_EQ(o.config.serial1, "pty");
  EXPECT_EQ(o.config.serial2, "loopback");
  EXPECT_EQ(o.config.printer, "file:p.txt");
  EXPECT_EQ(o.config.heapBytes, 65536u);
  EXPECT_EQ(o.config.timeoutSeconds, 2.5);
  EXPECT_EQ(o.config.dosVersion, 0x031E) << "3.3 is minor 30";
  EXPECT_TRUE(o.config.deterministicTimer);
}

TEST(Options, DosVersionsAsDosReportsThem) {
  struct Case {
    const char* text;
    std::uint16_t version;
  };
  // A single minor digit counts as tens, so 3.1 and 3.10 both give minor 10, which is 0Ah. A
  // leading zero keeps its place: 4.01 gives minor 1.
  for (Case c : {Case{"3.1", 0x030A}, Case{"3.10", 0x030A}, Case{"6.22", 0x0616}, Case{"2.0", 0x0200},
                 Case{"4.01", 0x0401}}) {
    Outcome o = Parse({"--dos-version", c.text});
    ASSERT_TRUE(o.run) << c.text << ": " << o.err;
    EXPECT_EQ(o.config.dosVersion, c.version) << c.text;
  }
}

TEST(Options, KeyFileIsRead) {
  std::string path = testing::TempDir() + "/keys-" + std::to_string(getpid());
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // Parse opens it.
  std::ofstream(path) << "dir<Enter>\n<wait 1s>\n";
  Outcome o = Parse({"--keys-file", path});
  // The file is removed ahead of the assertion, which would leave the test early on failure.
  unlink(path.c_str());
  ASSERT_TRUE(o.run) << o.err;
  EXPECT_EQ(o.config.keys, "dir<Enter>\n<wait 1s>\n");
}

// The name becomes part of the test's name, so it must be unique in the table and made of letters,
// digits or underscores.
struct BadArgs {
  const char* name;
  std::vector<std::string> args;
  const char* messagePart;
};

class BadOptions : public testing::TestWithParam<BadArgs> {};

TEST_P(BadOptions, StopWithExitCodeTwoAndSayWhy) {
  Outcome o = Parse(GetParam().args);
  EXPECT_FALSE(o.run);
  EXPECT_EQ(o.exitCode, 2);
  EXPECT_NE(o.err.find(GetParam().messagePart), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("prog: "), std::string::npos) << "the message names the program: " << o.err;
}

// Script faults are placed by line and column, both counted from 1. In "ab\n<Nope>" the tag opens
// the second line, hence 2:1; in "x<dump>" it follows one character, hence 1:2.
INSTANTIATE_TEST_SUITE_P(
    Options, BadOptions,
    testing::Values(
        BadArgs{"Unknown", {"--colour"}, "--colour"},
        BadArgs{"StrayArgument", {"extra"}, "extra"},
        BadArgs{"Display", {"--display", "window"}, "window"},
        BadArgs{"IntervalNotANumber", {"--key-interval", "fast"}, "fast"},
        BadArgs{"IntervalTooLong", {"--key-interval", "70000"}, "70000"},
        BadArgs{"HeapTooSmall", {"--heap", "12"}, "12"},
        BadArgs{"HeapNotANumber", {"--heap", "lots"}, "lots"},
        BadArgs{"TimeoutNegative", {"--timeout", "-1"}, "-1"},
        BadArgs{"DosVersionNoMinor", {"--dos-version", "6"}, "--dos-version 6"},
        BadArgs{"DosVersionTooOld", {"--dos-version", "1.25"}, "X from 2"},
        BadArgs{"DosVersionLongMinor", {"--dos-version", "6.220"}, "X.Y"},
        BadArgs{"DosVersionLetters", {"--dos-version", "6.2a"}, "X.Y"},
        BadArgs{"MissingValue", {"--keys"}, "--keys"},
        BadArgs{"BothKeySources", {"--keys", "a", "--keys-file", "f"}, "exclude"},
        BadArgs{"KeyFileMissing", {"--keys-file", "/nonexistent/keys"}, "/nonexistent/keys"},
        BadArgs{"MalformedScript", {"--keys", "ab\n<Nope>"}, "2:1: unknown key <Nope>"},
        BadArgs{"DumpWithoutFile", {"--keys", "x<dump>"}, "1:2: <dump> needs --screen-dump"}),
    [](const testing::TestParamInfo<BadArgs>& info) { return info.param.name; });

TEST(Options, HelpExplainsEveryOptionAndEndsCleanly) {
  std::vector<std::string> args{"prog", "--help"};
  std::vector<char*> argv{args[0].data(), args[1].data(), nullptr};
  MachineConfig config;
  int exitCode = -1;
  testing::internal::CaptureStdout();
  // False means only that the program should not go on to run. Exit code 0 tells a request for
  // help from a refusal, which gives 2.
  EXPECT_FALSE(ParseMachineOptions(2, argv.data(), "prog", "A test program.", config, &exitCode));
  std::string help = testing::internal::GetCapturedStdout();
  EXPECT_EQ(exitCode, 0);
  for (const char* option : {"--display", "--keys", "--keys-file", "--key-interval", "--screen-dump",
                             "--transcript", "--serial1", "--serial2", "--printer", "--dos-version", "--heap",
                             "--timeout", "A test program."})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  EXPECT_EQ(help.find("--deterministic-timer"), std::string::npos) << "the test flag stays hidden";
}

}  // namespace
}  // namespace pc
