// The DOSBox runner's pieces that start no process: key codes for the X server, the serial specs and the
// configuration, the automation's exit report and raw screens.
#include <gtest/gtest.h>

#include "dosrun/dosbox_config.h"
#include "dosrun/programs.h"
#include "dosrun/results.h"
#include "dosrun/x_keys.h"

namespace dosrun {
namespace {

struct KeycodeCase {
  hosttools::Byte make;
  bool extended;
  unsigned keycode;
};

TEST(XKeycode, MapsEveryKindOfKeyAndRefusesTheRest) {
  const KeycodeCase cases[] = {
      {0x01, false, 9},    // Esc
      {0x1E, false, 38},   // A
      {0x2A, false, 50},   // left Shift
      {0x46, false, 78},   // Scroll Lock
      {0x58, false, 96},   // F12
      {0x1D, true, 105},   // right Ctrl
      {0x1C, true, 104},   // keypad Enter
      {0x48, true, 111},   // grey Up
      {0x52, true, 118},   // grey Insert
      {0x53, true, 119},   // grey Delete
      {0x56, false, 0},    // the trigger: never sent as a key of the script
      {0x00, false, 0},
      {0x59, false, 0},
      {0x1E, true, 0},     // no grey A
  };
  for (const KeycodeCase& c : cases)
    EXPECT_EQ(XKeycode(c.make, c.extended), c.keycode) << std::hex << int(c.make) << (c.extended ? " E0" : "");
}

TEST(KeyEvents, FollowsPrefixAndBreakBitThroughAStroke) {
  // Right Ctrl held around grey Left: E0 1D, E0 4B, E0 CB, E0 9D.
  auto events = KeyEvents({0xE0, 0x1D, 0xE0, 0x4B, 0xE0, 0xCB, 0xE0, 0x9D});
  ASSERT_TRUE(events);
  EXPECT_EQ(*events, (std::vector<XKeyEvent>{{105, true}, {113, true}, {113, false}, {105, false}}));
  // The prefix applies to one code only: E0 48 then a plain 48 (keypad 8).
  events = KeyEvents({0xE0, 0x48, 0x48});
  ASSERT_TRUE(events);
  EXPECT_EQ(*events, (std::vector<XKeyEvent>{{111, true}, {80, true}}));
  EXPECT_FALSE(KeyEvents({0x1E, 0x59}));
}

hosttools::ParsedKeyScript Parse(const char* script) {
  return hosttools::ParseKeyScript(script, [](std::string_view name) { return name == "paper-out"; });
}

TEST(XdotoolArguments, TypesKeysDumpsAndWaitsInOrder) {
  hosttools::ParsedKeyScript script = Parse("<S-a><dump><wait 2s><Esc>");
  ASSERT_FALSE(script.error);
  std::string error;
  std::vector<std::string> args = XdotoolArguments(script.actions, "77", 25, &error);
  EXPECT_EQ(error, "");
  std::vector<std::string> expected = {
      "windowfocus", "--sync", "77", "keydown", "50", "keydown", "38", "keyup", "38", "keyup", "50", "sleep", "0.025",
      "windowfocus", "--sync", "77", "keydown", "94", "keyup", "94", "sleep", "0.025",
      "sleep", "2.000",
      // Esc by name: xdotool would read "9" as the digit.
      "windowfocus", "--sync", "77", "keydown", "Escape", "keyup", "Escape", "sleep", "0.025"};
  EXPECT_EQ(args, expected);
}

TEST(XdotoolArguments, NoIntervalMeansNoSleepAndACommandIsRefused) {
  std::string error;
  std::vector<std::string> args = XdotoolArguments(Parse("x").actions, "5", 0, &error);
  EXPECT_EQ(args, (std::vector<std::string>{"windowfocus", "--sync", "5", "keydown", "53", "keyup", "53"}));
  args = XdotoolArguments(Parse("ab<paper-out>").actions, "5", 0, &error);
  EXPECT_TRUE(args.empty());
  EXPECT_EQ(error, "1:3: <paper-out> has no device in DOSBox");
}

struct SerialCase {
  const char* text;
  SerialSpec::Kind kind;
  const char* host;
  unsigned port;
  const char* error;  // a part of the message, "" when valid
};

TEST(ParseSerialSpec, TakesTheHostedGrammarWhereDosboxCan) {
  const SerialCase cases[] = {
      {"none", SerialSpec::Kind::None, "", 0, ""},
      {"tcp:example.org:23", SerialSpec::Kind::Connect, "example.org", 23, ""},
      {"tcp:5000", SerialSpec::Kind::Connect, "127.0.0.1", 5000, ""},
      {"tcp-listen::5000", SerialSpec::Kind::Listen, "127.0.0.1", 5000, ""},
      {"tcp-listen:[::1]:65535", SerialSpec::Kind::Listen, "::1", 65535, ""},
      {"tcp:host:0", SerialSpec::Kind::Connect, "", 0, "with a port of 1..65535"},
      {"tcp:host:65536", SerialSpec::Kind::Connect, "", 0, "with a port of 1..65535"},
      {"tcp-listen:[::1", SerialSpec::Kind::Listen, "", 0, "expected tcp-listen:HOST:PORT"},
      {"pty", SerialSpec::Kind::None, "", 0, "TCP null modem"},
      {"loopback", SerialSpec::Kind::None, "", 0, "TCP null modem"},
      {"/dev/ttyS0", SerialSpec::Kind::None, "", 0, "TCP null modem"},
      {"udp:1", SerialSpec::Kind::None, "", 0, "unknown serial backend"},
      {"", SerialSpec::Kind::None, "", 0, "unknown serial backend"},
  };
  for (const SerialCase& c : cases) {
    SerialSpec spec;
    std::string error = ParseSerialSpec(c.text, &spec);
    if (*c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
      continue;
    }
    EXPECT_EQ(error, "") << c.text;
    EXPECT_EQ(spec.kind, c.kind) << c.text;
    EXPECT_EQ(spec.host, c.host) << c.text;
    EXPECT_EQ(spec.port, c.port) << c.text;
  }
}

TEST(DosboxConfig, DosboxAlwaysConnectsToTheRelayOnTheLoopback) {
  SerialSpec listen{SerialSpec::Kind::Listen, "0.0.0.0", 23};
  SerialSpec connect{SerialSpec::Kind::Connect, "example.org", 23};
  EXPECT_EQ(DosboxSerialValue(listen, 4100), "nullmodem server:127.0.0.1 port:4100 transparent:1");
  EXPECT_EQ(DosboxSerialValue(connect, 4101), "nullmodem server:127.0.0.1 port:4101 transparent:1");
  EXPECT_EQ(DosboxSerialValue(SerialSpec{}, 0), "disabled");
}

TEST(DosboxConfig, KeysAsScanCodesAndTheProgramStartedWithItsVariables) {
  DosboxRun run;
  run.folder = "/tmp/run/c";
  run.command = "PROBE.COM 42";
  run.dumps = 3;
  run.serial[0] = "disabled";
  run.serial[1] = "nullmodem server:127.0.0.1 port:9 transparent:1";
  run.cycles = 12345;
  std::string config = DosboxConfig(run);
  for (const char* line : {"usescancodes=false\n", "cycles=fixed 12345\n", "serial1=disabled\n",
                           "serial2=nullmodem server:127.0.0.1 port:9 transparent:1\n", "mount c \"/tmp/run/c\"",
                           "set OXAUTO=C:\\\n", "set OXDUMPS=3\n", "cls\nset", "PROBE.COM 42\nexit\n"})
    EXPECT_NE(config.find(line), std::string::npos) << line;
}

TEST(ParseExitReport, ReadsTheAutomationsReportAndRefusesAnythingElse) {
  auto report = ParseExitReport("EXIT 300\r\nMISSED 2\r\nSCREENS FAILED\r\n");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->exitCode, 44);  // DOS keeps the low byte
  EXPECT_EQ(report->missedDumps, 2u);
  EXPECT_FALSE(report->screensWritten);
  report = ParseExitReport("EXIT 0\r\nMISSED 0\r\nSCREENS OK\r\n");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->exitCode, 0);
  EXPECT_TRUE(report->screensWritten);
  for (const char* bad : {"", "EXIT 1\r\n", "EXIT x\r\nMISSED 0\r\nSCREENS OK\r\n", "EXIT 1\r\nMISSED 0\r\nSCREENS MAYBE\r\n"})
    EXPECT_FALSE(ParseExitReport(bad)) << bad;
}

TEST(DumpFromRawScreen, CellsBecomeCodePage437GlyphsAndAttributesAreDropped) {
  std::string raw(4000, '\0');
  raw[0] = 'A';
  raw[1] = 0x1F;            // an attribute, not shown
  raw[2] = '\x01';          // ☺
  raw[(24 * 80 + 79) * 2] = '\xC4';  // ─ in the last cell
  auto dump = DumpFromRawScreen(raw);
  ASSERT_TRUE(dump);
  EXPECT_EQ(dump->substr(0, 5), "A\xE2\x98\xBA ");
  EXPECT_EQ(dump->substr(dump->size() - 4), "\xE2\x94\x80\n");
  EXPECT_EQ(std::count(dump->begin(), dump->end(), '\n'), 25);
  EXPECT_FALSE(DumpFromRawScreen(raw.substr(1)));
  EXPECT_FALSE(DumpFromRawScreen(raw + "x"));
}

TEST(DosPrograms, EveryNameHasAnEightThreeFileOnce) {
  std::vector<std::string> seen;
  for (const DosProgram& program : DosPrograms()) {
    std::string file = program.fileName;
    std::size_t dot = file.find('.');
    EXPECT_TRUE(dot != std::string::npos && dot <= 8 && file.substr(dot) == ".EXE") << file;
    EXPECT_EQ(std::find(seen.begin(), seen.end(), file), seen.end()) << file;
    seen.push_back(file);
    EXPECT_TRUE(FindDosProgram(program.name));
  }
  EXPECT_TRUE(FindDosProgram("queuedemo"));
  EXPECT_FALSE(FindDosProgram("QUEUEDMO"));
}

}  // namespace
}  // namespace dosrun
