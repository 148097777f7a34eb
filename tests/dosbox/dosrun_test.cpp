// The runner's pieces that start no process: key codes for the X server and for DOSBox-X, the serial specs and
// the configurations, the automation's exit report and raw screens.
#include <gtest/gtest.h>

#include "dosrun/dosbox_config.h"
#include "dosrun/glfw_keys.h"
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

struct GlfwCase {
  hosttools::Byte make;
  bool extended;
  unsigned code;
};

TEST(GlfwKeycode, MapsEveryKindOfKeyAndRefusesTheRest) {
  const GlfwCase cases[] = {
      {0x01, false, 256},  // Esc
      {0x02, false, '1'},  {0x0B, false, '0'},  {0x1E, false, 'A'}, {0x2C, false, 'Z'},
      {0x29, false, '`'},  {0x2B, false, '\\'}, {0x39, false, ' '},
      {0x1C, false, 257},  // Enter
      {0x2A, false, 340},  // left Shift
      {0x36, false, 344},  // right Shift
      {0x3B, false, 290},  // F1
      {0x44, false, 299},  // F10
      {0x57, false, 300},  // F11
      {0x46, false, 281},  // Scroll Lock
      {0x45, false, 282},  // Num Lock
      {0x48, false, 328},  // keypad 8
      {0x48, true, 265},   // grey Up
      {0x4D, true, 262},   // grey Right
      {0x52, true, 260},   // grey Insert
      {0x1D, true, 345},   // right Ctrl
      {0x1C, true, 335},   // keypad Enter
      {0x56, false, 0},    // the trigger: never sent as a key of the script
      {0x00, false, 0},
      {0x59, false, 0},
      {0x1E, true, 0},     // no grey A
  };
  for (const GlfwCase& c : cases)
    EXPECT_EQ(GlfwKeycode(c.make, c.extended), c.code) << std::hex << int(c.make) << (c.extended ? " E0" : "");
}

TEST(GlfwKeyLines, TypesKeysDumpsAndWaitsInOrderAndRefusesACommand) {
  std::string error;
  std::vector<std::string> lines = GlfwKeyLines(Parse("<S-a><dump><wait 2s><RC-Left>").actions, 25, &error);
  EXPECT_EQ(error, "");
  std::vector<std::string> expected = {"down 340", "down 65", "up 65", "up 340", "sleep 25",
                                       "down 348", "up 348", "sleep 25",
                                       "sleep 2000",
                                       "down 345", "down 263", "up 263", "up 345", "sleep 25"};
  EXPECT_EQ(lines, expected);
  lines = GlfwKeyLines(Parse("x").actions, 0, &error);
  EXPECT_EQ(lines, (std::vector<std::string>{"down 88", "up 88"}));
  lines = GlfwKeyLines(Parse("ab<paper-out>").actions, 0, &error);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(error, "1:3: <paper-out> has no device in DOSBox-X");
}

struct SerialCase {
  const char* text;
  bool dosboxX;
  SerialSpec::Kind kind;
  const char* host;
  unsigned port;
  const char* error;  // a part of the message, "" when valid
};

TEST(ParseSerialSpec, TakesTheHostedGrammarWhereTheEmulatorCan) {
  const SerialCase cases[] = {
      {"none", false, SerialSpec::Kind::None, "", 0, ""},
      {"tcp:example.org:23", false, SerialSpec::Kind::Connect, "example.org", 23, ""},
      {"tcp:5000", false, SerialSpec::Kind::Connect, "127.0.0.1", 5000, ""},
      {"tcp-listen::5000", false, SerialSpec::Kind::Listen, "127.0.0.1", 5000, ""},
      {"tcp-listen:[::1]:65535", false, SerialSpec::Kind::Listen, "::1", 65535, ""},
      {"tcp:host:0", false, SerialSpec::Kind::Connect, "", 0, "with a port of 1..65535"},
      {"tcp:host:65536", false, SerialSpec::Kind::Connect, "", 0, "with a port of 1..65535"},
      {"tcp-listen:[::1", false, SerialSpec::Kind::Listen, "", 0, "expected tcp-listen:HOST:PORT"},
      {"pty", false, SerialSpec::Kind::None, "", 0, "TCP null modem"},
      {"loopback", false, SerialSpec::Kind::None, "", 0, "TCP null modem"},
      {"/dev/ttyS0", false, SerialSpec::Kind::None, "", 0, "TCP null modem"},
      {"file:out.txt", false, SerialSpec::Kind::None, "", 0, "TCP null modem"},
      {"udp:1", false, SerialSpec::Kind::None, "", 0, "unknown serial backend"},
      {"", false, SerialSpec::Kind::None, "", 0, "unknown serial backend"},
      // DOSBox-X's port only sends, into a file.
      {"none", true, SerialSpec::Kind::None, "", 0, ""},
      {"file:out.txt", true, SerialSpec::Kind::File, "", 0, ""},
      {"file:", true, SerialSpec::Kind::File, "", 0, "expected file:PATH"},
      {"tcp:5000", true, SerialSpec::Kind::None, "", 0, "without a network"},
      {"tcp-listen::5000", true, SerialSpec::Kind::None, "", 0, "without a network"},
      {"pty", true, SerialSpec::Kind::None, "", 0, "only sends, into a file"},
  };
  for (const SerialCase& c : cases) {
    SerialSpec spec;
    std::string error = ParseSerialSpec(c.text, c.dosboxX, &spec);
    if (*c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
      continue;
    }
    EXPECT_EQ(error, "") << c.text;
    EXPECT_EQ(spec.kind, c.kind) << c.text;
    EXPECT_EQ(spec.host, c.host) << c.text;
    EXPECT_EQ(spec.port, c.port) << c.text;
  }
  SerialSpec spec;
  ParseSerialSpec("file:/tmp/a,b", true, &spec);
  EXPECT_EQ(spec.path, "/tmp/a,b");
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

TEST(DosboxXConfig, PortsAsFilesOfTheEmulatorAndTheEndSignalAfterTheProgram) {
  DosboxXRun run;
  run.folder = "drives/c";
  run.command = "PRINTDMO.EXE";
  run.dumps = 2;
  run.cycles = 30000;
  std::string config = DosboxXConfig(run);
  for (const char* line : {"usescancodes=false\n", "startbanner=false\n", "cycles=fixed 30000\n",
                           "parallel1=disabled\n", "serial1=disabled\n", "serial2=disabled\n",
                           "mount c drives/c > nul\n", "set OXDUMPS=2\n", "PRINTDMO.EXE\necho.>C:\\DONE.TXT\n"})
    EXPECT_NE(config.find(line), std::string::npos) << line;
  // Without a printer the automation answers the BIOS printer calls as for a printer that
  // is not there; with one it leaves them to the BIOS.
  EXPECT_EQ(config.find("OXPRINTER"), std::string::npos);
  EXPECT_EQ(config.find("cls"), std::string::npos);
  run.printerFile = "PRINT.TXT";
  run.serialFile[1] = "COM2.TXT";
  config = DosboxXConfig(run);
  for (const char* line : {"parallel1=file append:PRINT.TXT timeout:1000\n", "serial1=disabled\n",
                           "serial2=file file:COM2.TXT\n", "set OXPRINTER=LPT1\nPRINTDMO.EXE\n"})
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
