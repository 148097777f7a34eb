// The runner's pieces that start no process: key codes for the X server and for DOSBox-X, the
// serial specs and both configurations, and what the resident part reports: the exit report,
// the raw screens and the vector tables.
#include <gtest/gtest.h>

#include "dosrun/dosbox_config.h"
#include "dosrun/glfw_keys.h"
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
  unsigned glfw;    // DOSBox-X's key code (GLFW's: a character key by its US character)
};

// Every key of the PC keyboard reference (make codes of scan code set 1) with the key code
// the X server's evdev layout gives it and GLFW's code for it.
const KeyRow KeyTable[] = {
    {"Esc", 0x01, false, 9 /* Escape */, 256},
    {"1 !", 0x02, false, 10 /* 1 */, 49},
    {"2 @", 0x03, false, 11, 50},
    {"3 #", 0x04, false, 12, 51},
    {"4 $", 0x05, false, 13, 52},
    {"5 %", 0x06, false, 14, 53},
    {"6 ^", 0x07, false, 15, 54},
    {"7 &", 0x08, false, 16, 55},
    {"8 *", 0x09, false, 17, 56},
    {"9 (", 0x0A, false, 18, 57},
    {"0 )", 0x0B, false, 19, 48},
    {"- _", 0x0C, false, 20 /* minus */, 45},
    {"= +", 0x0D, false, 21 /* equal */, 61},
    {"Backspace", 0x0E, false, 22 /* BackSpace */, 259},
    {"Tab", 0x0F, false, 23 /* Tab */, 258},
    {"Q", 0x10, false, 24, 81},
    {"W", 0x11, false, 25, 87},
    {"E", 0x12, false, 26, 69},
    {"R", 0x13, false, 27, 82},
    {"T", 0x14, false, 28, 84},
    {"Y", 0x15, false, 29, 89},
    {"U", 0x16, false, 30, 85},
    {"I", 0x17, false, 31, 73},
    {"O", 0x18, false, 32, 79},
    {"P", 0x19, false, 33, 80},
    {"[ {", 0x1A, false, 34 /* bracketleft */, 91},
    {"] }", 0x1B, false, 35 /* bracketright */, 93},
    {"Enter", 0x1C, false, 36 /* Return */, 257},
    {"left Ctrl", 0x1D, false, 37 /* Control_L */, 341},
    {"A", 0x1E, false, 38, 65},
    {"S", 0x1F, false, 39, 83},
    {"D", 0x20, false, 40, 68},
    {"F", 0x21, false, 41, 70},
    {"G", 0x22, false, 42, 71},
    {"H", 0x23, false, 43, 72},
    {"J", 0x24, false, 44, 74},
    {"K", 0x25, false, 45, 75},
    {"L", 0x26, false, 46, 76},
    {"; :", 0x27, false, 47 /* semicolon */, 59},
    {"' \"", 0x28, false, 48 /* apostrophe */, 39},
    {"` ~", 0x29, false, 49 /* grave */, 96},
    {"left Shift", 0x2A, false, 50 /* Shift_L */, 340},
    {"\\ |", 0x2B, false, 51 /* backslash */, 92},
    {"Z", 0x2C, false, 52, 90},
    {"X", 0x2D, false, 53, 88},
    {"C", 0x2E, false, 54, 67},
    {"V", 0x2F, false, 55, 86},
    {"B", 0x30, false, 56, 66},
    {"N", 0x31, false, 57, 78},
    {"M", 0x32, false, 58, 77},
    {", <", 0x33, false, 59 /* comma */, 44},
    {". >", 0x34, false, 60 /* period */, 46},
    {"/ ?", 0x35, false, 61 /* slash */, 47},
    {"right Shift", 0x36, false, 62 /* Shift_R */, 344},
    {"keypad *", 0x37, false, 63 /* KP_Multiply */, 332},
    {"left Alt", 0x38, false, 64 /* Alt_L */, 342},
    {"Space", 0x39, false, 65 /* space */, 32},
    {"Caps Lock", 0x3A, false, 66 /* Caps_Lock */, 280},
    {"F1", 0x3B, false, 67, 290},
    {"F2", 0x3C, false, 68, 291},
    {"F3", 0x3D, false, 69, 292},
    {"F4", 0x3E, false, 70, 293},
    {"F5", 0x3F, false, 71, 294},
    {"F6", 0x40, false, 72, 295},
    {"F7", 0x41, false, 73, 296},
    {"F8", 0x42, false, 74, 297},
    {"F9", 0x43, false, 75, 298},
    {"F10", 0x44, false, 76, 299},
    {"Num Lock", 0x45, false, 77 /* Num_Lock */, 282},
    {"Scroll Lock", 0x46, false, 78 /* Scroll_Lock */, 281},
    {"Home (keypad 7)", 0x47, false, 79 /* KP_Home */, 327},
    {"Up (keypad 8)", 0x48, false, 80 /* KP_Up */, 328},
    {"PgUp (keypad 9)", 0x49, false, 81 /* KP_Prior */, 329},
    {"keypad -", 0x4A, false, 82 /* KP_Subtract */, 333},
    {"Left (keypad 4)", 0x4B, false, 83 /* KP_Left */, 324},
    {"keypad 5", 0x4C, false, 84 /* KP_Begin */, 325},
    {"Right (keypad 6)", 0x4D, false, 85 /* KP_Right */, 326},
    {"keypad +", 0x4E, false, 86 /* KP_Add */, 334},
    {"End (keypad 1)", 0x4F, false, 87 /* KP_End */, 321},
    {"Down (keypad 2)", 0x50, false, 88 /* KP_Down */, 322},
    {"PgDn (keypad 3)", 0x51, false, 89 /* KP_Next */, 323},
    {"Ins (keypad 0)", 0x52, false, 90 /* KP_Insert */, 320},
    {"Del (keypad .)", 0x53, false, 91 /* KP_Delete */, 330},
    {"F11", 0x57, false, 95, 300},
    {"F12", 0x58, false, 96, 301},
    {"keypad Enter", 0x1C, true, 104 /* KP_Enter */, 335},
    {"right Ctrl", 0x1D, true, 105 /* Control_R */, 345},
    {"keypad /", 0x35, true, 106 /* KP_Divide */, 331},
    {"right Alt", 0x38, true, 108 /* Alt_R */, 346},
    {"grey Home", 0x47, true, 110 /* Home */, 268},
    {"grey Up", 0x48, true, 111 /* Up */, 265},
    {"grey PgUp", 0x49, true, 112 /* Prior */, 266},
    {"grey Left", 0x4B, true, 113 /* Left */, 263},
    {"grey Right", 0x4D, true, 114 /* Right */, 262},
    {"grey End", 0x4F, true, 115 /* End */, 269},
    {"grey Down", 0x50, true, 116 /* Down */, 264},
    {"grey PgDn", 0x51, true, 117 /* Next */, 267},
    {"grey Ins", 0x52, true, 118 /* Insert */, 260},
    {"grey Del", 0x53, true, 119 /* Delete */, 261},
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

TEST(GlfwKeycode, EveryKeyOfTheKeyboardReachesItsGlfwKeyBothWays) {
  for (const KeyRow& row : KeyTable) {
    EXPECT_EQ(GlfwKeycode(row.make, row.extended), row.glfw) << row.key;
    hosttools::ScriptAction stroke;
    stroke.kind = hosttools::ScriptAction::Kind::Key;
    if (row.extended) stroke.codes.push_back(0xE0);
    stroke.codes.push_back(row.make);
    if (row.extended) stroke.codes.push_back(0xE0);
    stroke.codes.push_back(hosttools::Byte(row.make | hosttools::BreakBit));
    std::string error;
    std::vector<std::string> expected = {"down " + std::to_string(row.glfw), "up " + std::to_string(row.glfw)};
    EXPECT_EQ(GlfwKeyLines({stroke}, 0, &error), expected) << row.key;
  }
}

TEST(GlfwKeycode, RefusesCodesWithoutAKey) {
  // The trigger is never a key of a script: the runner sends it only for <dump>.
  EXPECT_EQ(GlfwKeycode(0x56, false), 0u);
  EXPECT_EQ(GlfwKeycode(0x00, false), 0u);
  for (unsigned make = 0x59; make < 0x80; ++make) EXPECT_EQ(GlfwKeycode(hosttools::Byte(make), false), 0u) << std::hex << make;
  for (unsigned make = 0; make < 0x80; ++make) {
    if (InKeyTable(hosttools::Byte(make), true)) continue;
    EXPECT_EQ(GlfwKeycode(hosttools::Byte(make), true), 0u) << "E0 " << std::hex << make;
  }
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
  SerialSpec listen{SerialSpec::Kind::Listen, "0.0.0.0", 23, ""};
  SerialSpec connect{SerialSpec::Kind::Connect, "example.org", 23, ""};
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

TEST(DosboxXConfig, PortsAsFilesOfTheEmulatorAndTheEndOfTheBatchSignalled) {
  DosboxXRun run;
  run.folder = "drives/c";
  run.runnerFolder = "drives/y";
  run.command = "PRINTDMO.EXE";
  run.dumps = 2;
  run.cycles = 30000;
  std::string config = DosboxXConfig(run);
  for (const char* line : {"usescancodes=false\n", "startbanner=false\n", "cycles=fixed 30000\n",
                           "parallel1=disabled\n", "serial1=disabled\n", "serial2=disabled\n"})
    EXPECT_NE(config.find(line), std::string::npos) << line;
  // The drives, the resident part (past the program when it fails), the program, and the
  // batch's end, which the emulator does not show by ending; no cls, no variables.
  const char* batch = "[autoexec]\n@echo off\nmount c drives/c > nul\nmount Y drives/y > nul\nc:\n"
                      "Y:\\RESIDENT.COM Y:\\ 2\nif errorlevel 1 goto done\nPRINTDMO.EXE\n:done\necho.>Y:\\DONE.TXT\n";
  EXPECT_NE(config.find(batch), std::string::npos) << config;
  EXPECT_EQ(config.find("cls"), std::string::npos);
  EXPECT_EQ(config.find("set "), std::string::npos);
  run.printerFile = "PRINT.TXT";
  run.serialFile[1] = "COM2.TXT";
  config = DosboxXConfig(run);
  for (const char* line : {"parallel1=file append:PRINT.TXT timeout:1000\n", "serial1=disabled\n",
                           "serial2=file file:COM2.TXT\n"})
    EXPECT_NE(config.find(line), std::string::npos) << line;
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
