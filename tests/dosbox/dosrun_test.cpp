// The DOSBox runner's pieces that start no process: key codes for the X server, the serial
// specs and the configuration, and what the resident part reports: the exit report, the raw
// screens and the vector tables.
#include <gtest/gtest.h>

#include "dosrun/dosbox_config.h"
#include "dosrun/programs.h"
#include "dosrun/results.h"
#include "dosrun/x_keys.h"
#include "hosttools/key_map.h"

namespace dosrun {
namespace {

struct KeyRow {
  const char* key;  // as the keyboard reference names it
  hosttools::Byte make;
  bool extended;    // E0h-prefixed: the grey keys, right Ctrl and right Alt
  unsigned keycode; // the X server's key code (evdev), its key name after the value
};

// Every key of the PC keyboard reference (make codes of scan code set 1) with the key code
// the X server's evdev layout gives it.
const KeyRow KeyTable[] = {
    {"Esc", 0x01, false, 9 /* Escape */},
    {"1 !", 0x02, false, 10 /* 1 */},
    {"2 @", 0x03, false, 11},
    {"3 #", 0x04, false, 12},
    {"4 $", 0x05, false, 13},
    {"5 %", 0x06, false, 14},
    {"6 ^", 0x07, false, 15},
    {"7 &", 0x08, false, 16},
    {"8 *", 0x09, false, 17},
    {"9 (", 0x0A, false, 18},
    {"0 )", 0x0B, false, 19},
    {"- _", 0x0C, false, 20 /* minus */},
    {"= +", 0x0D, false, 21 /* equal */},
    {"Backspace", 0x0E, false, 22 /* BackSpace */},
    {"Tab", 0x0F, false, 23 /* Tab */},
    {"Q", 0x10, false, 24},
    {"W", 0x11, false, 25},
    {"E", 0x12, false, 26},
    {"R", 0x13, false, 27},
    {"T", 0x14, false, 28},
    {"Y", 0x15, false, 29},
    {"U", 0x16, false, 30},
    {"I", 0x17, false, 31},
    {"O", 0x18, false, 32},
    {"P", 0x19, false, 33},
    {"[ {", 0x1A, false, 34 /* bracketleft */},
    {"] }", 0x1B, false, 35 /* bracketright */},
    {"Enter", 0x1C, false, 36 /* Return */},
    {"left Ctrl", 0x1D, false, 37 /* Control_L */},
    {"A", 0x1E, false, 38},
    {"S", 0x1F, false, 39},
    {"D", 0x20, false, 40},
    {"F", 0x21, false, 41},
    {"G", 0x22, false, 42},
    {"H", 0x23, false, 43},
    {"J", 0x24, false, 44},
    {"K", 0x25, false, 45},
    {"L", 0x26, false, 46},
    {"; :", 0x27, false, 47 /* semicolon */},
    {"' \"", 0x28, false, 48 /* apostrophe */},
    {"` ~", 0x29, false, 49 /* grave */},
    {"left Shift", 0x2A, false, 50 /* Shift_L */},
    {"\\ |", 0x2B, false, 51 /* backslash */},
    {"Z", 0x2C, false, 52},
    {"X", 0x2D, false, 53},
    {"C", 0x2E, false, 54},
    {"V", 0x2F, false, 55},
    {"B", 0x30, false, 56},
    {"N", 0x31, false, 57},
    {"M", 0x32, false, 58},
    {", <", 0x33, false, 59 /* comma */},
    {". >", 0x34, false, 60 /* period */},
    {"/ ?", 0x35, false, 61 /* slash */},
    {"right Shift", 0x36, false, 62 /* Shift_R */},
    {"keypad *", 0x37, false, 63 /* KP_Multiply */},
    {"left Alt", 0x38, false, 64 /* Alt_L */},
    {"Space", 0x39, false, 65 /* space */},
    {"Caps Lock", 0x3A, false, 66 /* Caps_Lock */},
    {"F1", 0x3B, false, 67},
    {"F2", 0x3C, false, 68},
    {"F3", 0x3D, false, 69},
    {"F4", 0x3E, false, 70},
    {"F5", 0x3F, false, 71},
    {"F6", 0x40, false, 72},
    {"F7", 0x41, false, 73},
    {"F8", 0x42, false, 74},
    {"F9", 0x43, false, 75},
    {"F10", 0x44, false, 76},
    {"Num Lock", 0x45, false, 77 /* Num_Lock */},
    {"Scroll Lock", 0x46, false, 78 /* Scroll_Lock */},
    {"Home (keypad 7)", 0x47, false, 79 /* KP_Home */},
    {"Up (keypad 8)", 0x48, false, 80 /* KP_Up */},
    {"PgUp (keypad 9)", 0x49, false, 81 /* KP_Prior */},
    {"keypad -", 0x4A, false, 82 /* KP_Subtract */},
    {"Left (keypad 4)", 0x4B, false, 83 /* KP_Left */},
    {"keypad 5", 0x4C, false, 84 /* KP_Begin */},
    {"Right (keypad 6)", 0x4D, false, 85 /* KP_Right */},
    {"keypad +", 0x4E, false, 86 /* KP_Add */},
    {"End (keypad 1)", 0x4F, false, 87 /* KP_End */},
    {"Down (keypad 2)", 0x50, false, 88 /* KP_Down */},
    {"PgDn (keypad 3)", 0x51, false, 89 /* KP_Next */},
    {"Ins (keypad 0)", 0x52, false, 90 /* KP_Insert */},
    {"Del (keypad .)", 0x53, false, 91 /* KP_Delete */},
    {"F11", 0x57, false, 95},
    {"F12", 0x58, false, 96},
    {"keypad Enter", 0x1C, true, 104 /* KP_Enter */},
    {"right Ctrl", 0x1D, true, 105 /* Control_R */},
    {"keypad /", 0x35, true, 106 /* KP_Divide */},
    {"right Alt", 0x38, true, 108 /* Alt_R */},
    {"grey Home", 0x47, true, 110 /* Home */},
    {"grey Up", 0x48, true, 111 /* Up */},
    {"grey PgUp", 0x49, true, 112 /* Prior */},
    {"grey Left", 0x4B, true, 113 /* Left */},
    {"grey Right", 0x4D, true, 114 /* Right */},
    {"grey End", 0x4F, true, 115 /* End */},
    {"grey Down", 0x50, true, 116 /* Down */},
    {"grey PgDn", 0x51, true, 117 /* Next */},
    {"grey Ins", 0x52, true, 118 /* Insert */},
    {"grey Del", 0x53, true, 119 /* Delete */},
};

bool InKeyTable(hosttools::Byte make, bool extended) {
  for (const KeyRow& row : KeyTable)
    if (row.make == make && row.extended == extended) return true;
  return false;
}

TEST(XKeycode, EveryKeyOfTheKeyboardReachesItsXKeyBothWays) {
  for (const KeyRow& row : KeyTable) {
    EXPECT_EQ(XKeycode(row.make, row.extended), row.keycode) << row.key;
    // Its make and its break, as a script's stroke sends them.
    std::vector<hosttools::Byte> stroke, release;
    if (row.extended) stroke.push_back(0xE0);
    stroke.push_back(row.make);
    if (row.extended) release.push_back(0xE0);
    release.push_back(hosttools::Byte(row.make | hosttools::BreakBit));
    stroke.insert(stroke.end(), release.begin(), release.end());
    EXPECT_EQ(KeyEvents(stroke), (std::vector<XKeyEvent>{{row.keycode, true}, {row.keycode, false}})) << row.key;
  }
}

TEST(XKeycode, RefusesCodesWithoutAKey) {
  // The trigger is never a key of a script: the runner sends it only for <dump>.
  EXPECT_EQ(XKeycode(0x56, false), 0u);
  EXPECT_EQ(XKeycode(0x00, false), 0u);
  for (unsigned make = 0x59; make < 0x80; ++make) EXPECT_EQ(XKeycode(hosttools::Byte(make), false), 0u) << std::hex << make;
  for (unsigned make = 0; make < 0x80; ++make) {
    if (InKeyTable(hosttools::Byte(make), true)) continue;
    EXPECT_EQ(XKeycode(hosttools::Byte(make), true), 0u) << "E0 " << std::hex << make;
  }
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

TEST(DosboxConfig, KeysAsScanCodesAndTheResidentPartBeforeTheProgram) {
  DosboxRun run;
  run.folder = "/tmp/run/c";
  run.runnerFolder = "/tmp/run/runner";
  run.command = "PROBE.COM 42";
  run.dumps = 3;
  run.serial[0] = "disabled";
  run.serial[1] = "nullmodem server:127.0.0.1 port:9 transparent:1";
  run.cycles = 12345;
  std::string config = DosboxConfig(run);
  for (const char* line : {"usescancodes=false\n", "cycles=fixed 12345\n", "serial1=disabled\n",
                           "serial2=nullmodem server:127.0.0.1 port:9 transparent:1\n"})
    EXPECT_NE(config.find(line), std::string::npos) << line;
  // The program's drive, the runner's, a clear screen, the resident part (the run ends if it
  // fails), then the program: in that order, and nothing of the runner in the environment.
  const char* batch = "[autoexec]\n@echo off\nmount c \"/tmp/run/c\" > nul\nmount Y \"/tmp/run/runner\" > nul\n"
                      "c:\ncls\nY:\\RESIDENT.COM Y:\\ 3\nif errorlevel 1 exit\nPROBE.COM 42\nexit\n";
  EXPECT_NE(config.find(batch), std::string::npos) << config;
  EXPECT_EQ(config.find("set "), std::string::npos);
}

TEST(ParseExitReport, ReadsTheResidentPartsReportAndRefusesAnythingElse) {
  auto report = ParseExitReport("EXIT 300\r\nEND break\r\nMISSED 2\r\nSCREENS FAILED\r\n");
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->ran);
  EXPECT_EQ(report->exitCode, 44);  // DOS keeps the low byte
  EXPECT_EQ(report->ending, "break");
  EXPECT_EQ(report->missedDumps, 2u);
  EXPECT_FALSE(report->screensWritten);
  report = ParseExitReport("EXIT 0\r\nEND resident\r\nMISSED 0\r\nSCREENS OK\r\n");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->exitCode, 0);
  EXPECT_EQ(report->ending, "resident");
  EXPECT_TRUE(report->screensWritten);
  report = ParseExitReport("NOT-RUN 8\r\n");
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->ran);
  EXPECT_EQ(report->notRunError, 8);
  EXPECT_EQ(DescribeDosError(8), "not enough memory");
  for (const char* bad : {"", "EXIT 1\r\n", "EXIT 1\r\nEND normal\r\n", "EXIT x\r\nEND normal\r\nMISSED 0\r\nSCREENS OK\r\n",
                          "EXIT 1\r\nEND later\r\nMISSED 0\r\nSCREENS OK\r\n",
                          "EXIT 1\r\nEND normal\r\nMISSED 0\r\nSCREENS MAYBE\r\n", "NOT-RUN\r\n"})
    EXPECT_FALSE(ParseExitReport(bad)) << bad;
}

// VECTORS.BIN: the table before, then after; vector n at 4n, offset then segment.
std::string Tables(std::vector<std::pair<unsigned, std::uint32_t>> changedAfter) {
  std::string tables(2048, '\0');
  for (unsigned n = 0; n < 256; ++n) {
    tables[n * 4] = char(n);          // some offset
    tables[n * 4 + 2] = char(0xF0);   // segment F000h
    tables[n * 4 + 3] = char(0x00);
  }
  tables[0x75 * 4] = tables[0x75 * 4 + 2] = 0;  // a null vector
  std::copy(tables.begin(), tables.begin() + 1024, tables.begin() + 1024);
  for (auto [n, value] : changedAfter) {
    for (int i = 0; i < 4; ++i) tables[1024 + n * 4 + i] = char(value >> (8 * i));
  }
  return tables;
}

TEST(ChangedVectors, FindsEveryVectorLeftOtherwiseNullOnesIncluded) {
  auto changes = ChangedVectors(Tables({}));
  ASSERT_TRUE(changes);
  EXPECT_TRUE(changes->empty());
  // 75h was null and points into freed memory; 00h and FFh, the table's ends, changed too.
  changes = ChangedVectors(Tables({{0x75, 0x0D530000u}, {0x00, 0x12345678u}, {0xFF, 0xF000u << 16}}));
  ASSERT_TRUE(changes);
  ASSERT_EQ(changes->size(), 3u);
  EXPECT_EQ((*changes)[0], (VectorChange{0x00, 0x00F0, 0x0000, 0x1234, 0x5678}));
  EXPECT_EQ(Describe((*changes)[1]), "75h 0000:0000 -> 0D53:0000");
  EXPECT_EQ((*changes)[2], (VectorChange{0xFF, 0x00F0, 0x00FF, 0xF000, 0x0000}));
  EXPECT_FALSE(ChangedVectors(std::string(2047, '\0')));
  EXPECT_FALSE(ChangedVectors(std::string(1024, '\0')));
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
