/*
 * Runs ParseMachineOptions on made-up command lines and checks what comes back: whether to run,
 * the exit code, the error text and the filled MachineConfig. Parse builds the argument vector,
 * captures both output streams and hands the results over in an Outcome. Accepted values are
 * looked up in the config, while refused ones go through the BadOptions table, which wants exit
 * code 2 and a telling message. The help test calls the parser directly, because Parse throws away
 * the standard output it needs.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "virtualpc/host/power_switch.h"
#include "virtualpc/host/options.h"

namespace pc {
namespace {

struct Outcome {
  bool run;
  int exitCode;
  std::string err;
  MachineConfig config;
};

// Takes the arguments without the program name, which it puts in front itself. Both captures end
// before it returns, so a test may call it twice: gtest allows one capture of a stream at a time.
Outcome Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "prog");
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so the insert must come first, as it can move
  // them. The closing null is not counted in args.size().
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Outcome outcome{};
  // No test expects -1, so a 2 seen later was set by the parser.
  outcome.exitCode = -1;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  outcome.run = ParseMachineOptions(int(args.size()), argv.data(), "prog", "A test program.", outcome.config,
                                    &outcome.exitCode);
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
  // The major version is in the high byte and the minor in the low one, both binary: 6.22 is 06h
  // and 22 = 16h.
  EXPECT_EQ(o.config.dosVersion, 0x0616);
  EXPECT_EQ(o.config.heapBytes, std::size_t(16) << 20);
  EXPECT_EQ(o.config.timeoutSeconds, 0);
  EXPECT_FALSE(o.config.deterministicTimer);
}

TEST(Options, EveryOptionReachesTheConfig) {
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
  // A single minor digit counts as tens, so 3.1 and 3.10 both give minor 10 = 0Ah; with two
  // digits, 4.01 gives 1.
  for (Case c : {Case{"3.1", 0x030A}, Case{"3.10", 0x030A}, Case{"6.22", 0x0616}, Case{"2.0", 0x0200},
                 Case{"4.01", 0x0401}}) {
    Outcome o = Parse({"--dos-version", c.text});
    ASSERT_TRUE(o.run) << c.text << ": " << o.err;
    EXPECT_EQ(o.config.dosVersion, c.version) << c.text;
  }
}

TEST(Options, TimeoutsWithinWhatTheTimerHolds) {
  struct Case {
    const char* text;
    double seconds;
  };
  // These values are exact in a double, so plain equality holds. The last one is the upper end of
  // the accepted range.
  for (Case c : {Case{"0", 0}, Case{"2.5", 2.5}, Case{"1e3", 1000}, Case{"1000000000", 1e9}}) {
    Outcome o = Parse({"--timeout", c.text});
    ASSERT_TRUE(o.run) << c.text << ": " << o.err;
    EXPECT_EQ(o.config.timeoutSeconds, c.seconds) << c.text;
  }
}

// A script at the limit is read whole; one byte more is refused, with the limit named.
TEST(Options, KeyFileUpToItsLimit) {
  std::string path = testing::TempDir() + "/keys-limit-" + std::to_string(getpid());
  // The temporary stream closes at the end of the statement, so the whole file is written before
  // Parse opens it. The process id in the name keeps test processes running side by side apart.
  std::ofstream(path) << std::string(MaxKeyScriptBytes, 'a');
  Outcome atLimit = Parse({"--keys-file", path});
  std::ofstream(path, std::ios::app) << 'a';
  Outcome over = Parse({"--keys-file", path});
  // Removed before the assertions: a failed ASSERT leaves the test at once and the file would stay
  // behind.
  unlink(path.c_str());
  ASSERT_TRUE(atLimit.run) << atLimit.err;
  EXPECT_EQ(atLimit.config.keys.size(), MaxKeyScriptBytes);
  EXPECT_FALSE(over.run);
  EXPECT_NE(over.err.find("larger than 1048576 bytes"), std::string::npos) << over.err;
}

TEST(Options, KeyFileIsRead) {
  std::string path = testing::TempDir() + "/keys-" + std::to_string(getpid());
  std::ofstream(path) << "dir<Enter>\n<wait 1s>\n";
  Outcome o = Parse({"--keys-file", path});
  unlink(path.c_str());
  ASSERT_TRUE(o.run) << o.err;
  // Line ends reach the config unchanged, the last one included.
  EXPECT_EQ(o.config.keys, "dir<Enter>\n<wait 1s>\n");
}

// One command line that must be refused. The name becomes part of the test's name, so it must be
// unique and hold only letters, digits or underscores; args omits the program name, and
// messagePart must occur in standard error.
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

INSTANTIATE_TEST_SUITE_P(
    Options, BadOptions,
    testing::Values(
        BadArgs{"Unknown", {"--colour"}, "--colour"},
        BadArgs{"StrayArgument", {"extra"}, "extra"},
        BadArgs{"Display", {"--display", "window"}, "window"},
        BadArgs{"IntervalNotANumber", {"--key-interval", "fast"}, "fast"},
        BadArgs{"IntervalTooLong", {"--key-interval", "70000"}, "70000"},
        BadArgs{"HeapTooSmall", {"--heap", "12"}, "12"},
        BadArgs{"HeapNotANumber", {"--heap", "lots"}, "--heap lots: expected bytes, a whole number from 4096"},
        BadArgs{"TimeoutNegative", {"--timeout", "-1"}, "--timeout -1: expected seconds"},
        // Values a double holds but a duration does not, and words strtod takes as numbers.
        BadArgs{"TimeoutNan", {"--timeout", "nan"}, "--timeout nan: expected seconds"},
        BadArgs{"TimeoutInfinite", {"--timeout", "inf"}, "--timeout inf: expected seconds"},
        BadArgs{"TimeoutPastADuration", {"--timeout", "9.3e9"}, "from 0 to 1000000000"},
        BadArgs{"TimeoutFarPastADuration", {"--timeout", "1e18"}, "from 0 to 1000000000"},
        BadArgs{"TimeoutWord", {"--timeout", "abc"}, "--timeout abc: expected seconds"},
        BadArgs{"TimeoutHex", {"--timeout", "0x10"}, "--timeout 0x10"},
        BadArgs{"HeapNegative", {"--heap", "-4096"}, "--heap -4096: expected bytes"},
        BadArgs{"HeapPastTheLimit", {"--heap", "99999999999999999999999"}, "to 2147483647"},
        BadArgs{"IntervalNegative", {"--key-interval", "-1"}, "from 0 to 60000"},
        BadArgs{"KeyFileEmptyName", {"--keys-file", ""}, "--keys-file: the file name is empty"},
        BadArgs{"KeyFileDirectory", {"--keys-file", "/"}, "/ is a directory"},
        BadArgs{"KeyFileEndless", {"--keys-file", "/dev/zero"}, "larger than 1048576 bytes"},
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
  // False means that the machine must not start, not that something failed; exit code 0 tells help
  // from a refusal, which gives 2.
  EXPECT_FALSE(ParseMachineOptions(2, argv.data(), "prog", "A test program.", config, &exitCode));
  std::string help = testing::internal::GetCapturedStdout();
  EXPECT_EQ(exitCode, 0);
  for (const char* option : {"--display", "--keys", "--keys-file", "--key-interval", "--screen-dump",
                             "--transcript", "--serial1", "--serial2", "--printer", "--dos-version", "--heap",
                             "--timeout", "A test program."})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  EXPECT_EQ(help.find("--deterministic-timer"), std::string::npos) << "the test flag stays hidden";
  for (const char* part : {"--keys-file FILE", "--timeout SECONDS", "--heap BYTES", "tcp-listen:HOST:PORT",
                           "file:PATH", "cmd:COMMAND", "paper-out", "124", "130", "255", "1048576 bytes"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
  std::size_t start = 0;
  // The width leaves out the line feed, so a line of exactly 80 characters passes and one of 81
  // fails.
  for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << "a help line is wider than 80 columns: " << help.substr(start, end - start);
}

}  // namespace
}  // namespace pc
