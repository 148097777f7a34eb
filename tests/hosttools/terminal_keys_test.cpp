/*
 * Feeds the byte strings a terminal sends into a TerminalKeyDecoder and checks the keyboard codes
 * and other events that come out. Three parameterized suites share KeysCase, Decode and Render:
 * plain terminal input, the Ctrl-] substitutes, and input with the kitty protocol on. Each case
 * gets a fresh decoder, so no held key or half-read sequence carries over to the next. The
 * remaining tests drive the decoder by hand, where the moment between Feed and Flush or the
 * printer's state matters, or check the help texts.
 */
#include "hosttools/terminal_keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace hosttools {
namespace {

// Events in a compact form: "k 1E 9E", "c paper-out", "s" (a status line), "q", "kitty",
// "da".
std::string Render(const std::vector<TerminalEvent>& events) {
  std::string out;
  for (const TerminalEvent& event : events) {
    // The separator makes event boundaries part of the comparison: "k 1E | k 9E" is two events, "k
    // 1E 9E" is one event with both codes.
    if (!out.empty()) out += " | ";
    switch (event.kind) {
      case TerminalEvent::Kind::Codes:
        out += "k";
        for (Byte code : event.codes) {
          // Room for a space, two hex digits and the terminating zero, which is enough for codes
          // up to FF.
          char hex[4];
          std::snprintf(hex, sizeof hex, " %02X", code);
          out += hex;
        }
        break;
      // Only a command shows its text. A status line is reduced to "s", so its wording can change
      // without breaking a case.
      case TerminalEvent::Kind::Command: out += "c " + event.text; break;
      case TerminalEvent::Kind::Status: out += "s"; break;
      case TerminalEvent::Kind::Quit: out += "q"; break;
      case TerminalEvent::Kind::Help: out += "help"; break;
      case TerminalEvent::Kind::View: out += "view"; break;
      case TerminalEvent::Kind::KittyFlags: out += "kitty"; break;
      case TerminalEvent::Kind::DeviceAttributes: out += "da"; break;
    }
  }
  return out;
}

// Flush stands for the end of the input: it releases what Feed held back. A lone ESC then becomes
// "k 01 81", while the torn "\x1b[1;5" yields no event at all.
std::string Decode(const std::string& input, bool kitty) {
  TerminalKeyDecoder decoder;
  decoder.SetKittyProtocol(kitty);
  std::vector<TerminalEvent> events;
  decoder.Feed(input, events);
  decoder.Flush(events);
  return Render(events);
}

struct KeysCase {
  // Also serves as the test's name suffix, so it must be unique within its suite and made of
  // characters GoogleTest accepts in a name.
  const char* name;
  // A std::string so that a case can hold a zero byte; such a case must pass the length, as
  // CtrlSpecials does with 2, or the literal would end at the zero.
  std::string input;
  const char* events;
};

class LegacyKeys : public testing::TestWithParam<KeysCase> {};

TEST_P(LegacyKeys, BecomeStrokes) { EXPECT_EQ(Decode(GetParam().input, false), GetParam().events); }

// A release code is the press code plus 80 hex, and modifiers wrap the key: Ctrl-S gives 1D 1F 9F
// 9D. In the sequences the modifier parameter is 1 plus Shift 1, Alt 2 and Ctrl 4, so 5 is Ctrl
// and 4 is Shift with Alt. "\x1b[1;2R" is therefore Shift-F3, while the similar "\x1b[12;40R" is a
// cursor report and must give nothing.
INSTANTIATE_TEST_SUITE_P(
    TerminalKeys, LegacyKeys,
    testing::Values(
        KeysCase{"Letters", "aB", "k 1E 9E | k 2A 30 B0 AA"},
        KeysCase{"EnterTabBackspace", "\r\t\x7f\x08", "k 1C 9C | k 0F 8F | k 0E 8E | k 0E 8E"},
        KeysCase{"CtrlLetter", "\x13", "k 1D 1F 9F 9D"},
        KeysCase{"CtrlSpecials", std::string("\x00\x1c", 2), "k 1D 03 83 9D | k 1D 2B AB 9D"},
        KeysCase{"LoneEsc", "\x1b", "k 01 81"},
        KeysCase{"EscEsc", "\x1b\x1b", "k 01 81 | k 01 81"},
        KeysCase{"AltPrefix", "\x1bx", "k 38 2D AD B8"},
        KeysCase{"AltShift", "\x1bX", "k 2A 38 2D AD B8 AA"},
        KeysCase{"Arrows", "\x1b[A\x1bOB", "k E0 48 E0 C8 | k E0 50 E0 D0"},
        KeysCase{"CtrlRight", "\x1b[1;5C", "k 1D E0 4D E0 CD 9D"},
        KeysCase{"ShiftAltHome", "\x1b[1;4H", "k 2A 38 E0 47 E0 C7 B8 AA"},
        KeysCase{"FunctionKeys", "\x1bOP\x1b[15~\x1b[24~", "k 3B BB | k 3F BF | k 58 D8"},
        KeysCase{"ShiftF3", "\x1b[1;2R", "k 2A 3D BD AA"},
        KeysCase{"CursorReportIsNoKey", "\x1b[12;40R", ""},
        KeysCase{"InsDelPages", "\x1b[2~\x1b[3;5~\x1b[5~\x1b[6~",
                 "k E0 52 E0 D2 | k 1D E0 53 E0 D3 9D | k E0 49 E0 C9 | k E0 51 E0 D1"},
        KeysCase{"BackTab", "\x1b[Z", "k 2A 0F 8F AA"},
        KeysCase{"ModifyOtherKeys", "\x1b[27;5;105~", "k 1D 17 97 9D"},
        KeysCase{"NonAscii", "\xc3\xa9", "s"},
        KeysCase{"TornSequence", "\x1b[1;5", ""},
        KeysCase{"Answers", "\x1b[?0u\x1b[?62;22c", "kitty | da"}),
    [](const testing::TestParamInfo<KeysCase>& info) { return info.param.name; });

class Substitutes : public testing::TestWithParam<KeysCase> {};

TEST_P(Substitutes, GiveTheKeysATerminalCannot) { EXPECT_EQ(Decode(GetParam().input, false), GetParam().events); }

// The printer's switches toggle from where they stand: an option (--printer
// file:X,paper-out) or a script may have set them before the first Ctrl-] p or x.
bool paperOutNow = false, printerErrorNow = false;

TEST(TerminalKeys, PrinterSwitchesToggleFromTheirState) {
  struct Case {
    const char* keys;
    bool paperOut, error;
    const char* sent;
  };
  // Three of the four rows set the two switches to opposite values, so a decoder that asked the
  // wrong one would send the wrong command.
  for (Case c : {Case{"\x1dp", true, false, "s | c paper-in"}, Case{"\x1dp", false, false, "s | c paper-out"},
                 Case{"\x1dx", false, true, "s | c printer-ok"}, Case{"\x1dx", true, false, "s | c printer-error"}}) {
    paperOutNow = c.paperOut;
    printerErrorNow = c.error;
    TerminalKeyDecoder decoder;
    // The lambdas capture nothing and read the namespace-level flags, which is why each row
    // assigns those before feeding its keys.
    decoder.SetPrinterSwitches([] { return paperOutNow; }, [] { return printerErrorNow; });
    std::vector<TerminalEvent> events;
    decoder.Feed(c.keys, events);
    EXPECT_EQ(Render(events), c.sent) << c.keys << " paper out " << c.paperOut << " error " << c.error;
  }
}

TEST(TerminalKeys, HelpFitsTheBoxAndNamesTheWayOut) {
  EXPECT_LE(std::string(SubstituteHelp()).size(), 78u);
  bool quit = false;
  for (const std::string& line : SubstituteHelpLines()) {
    EXPECT_LE(line.size(), 72u) << line;
    // Once found the flag stays true, so the line may stand anywhere in the help; the match
    // includes the two spaces after "q".
    quit = quit || line.find("q  end the program") != std::string::npos;
  }
  EXPECT_TRUE(quit);
}

// The first "s" in each result answers the Ctrl-] prefix, and what follows belongs to the next
// key. Some literals are split, as in "\x1d" "e", because a hex escape swallows every hex digit
// after it. Insert is a toggle: the first Ctrl-] i sends only the press E0 52, the second only the
// release E0 D2. An arrow after the prefix is used up by cancelling it, so the "a" that follows is
// an ordinary key.
INSTANTIATE_TEST_SUITE_P(
    TerminalKeys, Substitutes,
    testing::Values(KeysCase{"ScrollLock", "\x1ds", "s | k 46 C6"},
                    KeysCase{"NumAndCapsLock", "\x1dn\x1d" "c", "s | k 45 C5 | s | k 3A BA"},
                    KeysCase{"ShiftEsc", "\x1d" "e", "s | k 2A 01 81 AA"},
                    KeysCase{"LoneShifts", "\x1dl\x1dL", "s | k 2A AA | s | k 36 B6"},
                    KeysCase{"RightCtrlWithNextKey", "\x1dr" "c", "s | s | k E0 1D 2E AE E0 9D"},
                    KeysCase{"InsertHoldAndRelease", "\x1di\x1di", "s | s | k E0 52 | s | s | k E0 D2"},
                    KeysCase{"PaperOutWithoutAPrinterState", "\x1dp", "s | c paper-out"},
                    KeysCase{"HelpBox", "\x1d?\x1dh", "s | help | s | help"},
                    KeysCase{"OtherEndOfTheView", "\x1dv", "s | view"},
                    KeysCase{"CtrlBracketItself", "\x1d\x1d", "s | k 1D 1B 9B 9D"},
                    KeysCase{"Quit", "\x1dq", "s | q"},
                    KeysCase{"UnknownLetter", "\x1dz", "s | s"},
                    KeysCase{"ArrowCancels", "\x1d\x1b[A" "a", "s | s | k 1E 9E"}),
    [](const testing::TestParamInfo<KeysCase>& info) { return info.param.name; });

class KittyKeys : public testing::TestWithParam<KeysCase> {};

TEST_P(KittyKeys, PassEveryPressAndRelease) { EXPECT_EQ(Decode(GetParam().input, true), GetParam().events); }

// The number after the colon is the event type: 1 or none is a press, 2 a repeat, 3 a release. A
// repeat sends the press code again, so 97 pressed, repeated and released gives 1E, 1E, 9E. In the
// Substitute case Ctrl is released between the prefix and the letter, which must not cancel the
// prefix: the "s" still gives 46 C6.
INSTANTIATE_TEST_SUITE_P(
    TerminalKeys, KittyKeys,
    testing::Values(
        KeysCase{"PressRepeatRelease", "\x1b[97u\x1b[97;1:2u\x1b[97;1:3u", "k 1E | k 1E | k 9E"},
        // The Shift key itself went down first, so 'a' with Shift is the plain make.
        KeysCase{"ShiftHeld", "\x1b[57441;2u\x1b[97;2u\x1b[97;2:3u\x1b[57441;1:3u", "k 2A | k 1E | k 9E | k AA"},
        // A Shift the PC never saw go down is pressed around the key.
        KeysCase{"ShiftNotSeen", "\x1b[97;2u", "k 2A 1E AA"},
        KeysCase{"RightCtrl", "\x1b[57448;5u\x1b[57448;1:3u", "k E0 1D | k E0 9D"},
        KeysCase{"Locks", "\x1b[57359u\x1b[57359;1:3u\x1b[57360u\x1b[57358u",
                 "k 46 | k C6 | k 45 | k 3A"},
        KeysCase{"InsertHeld", "\x1b[2~\x1b[2;1:2~\x1b[2;1:3~", "k E0 52 | k E0 52 | k E0 D2"},
        KeysCase{"ArrowsAndFunctionKeys", "\x1b[1;1A\x1b[1;1:3A\x1b[13~\x1b[13;1:3~", "k E0 48 | k E0 C8 | k 3D | k BD"},
        KeysCase{"EnterEscBackspace", "\x1b[13u\x1b[27u\x1b[127u", "k 1C | k 01 | k 0E"},
        KeysCase{"Keypad", "\x1b[57399u\x1b[57414u\x1b[57417u", "k 52 | k E0 1C | k 4B"},
        // Ctrl-] is the substitute prefix here too; its release and the letter's stay away
        // from the PC.
        KeysCase{"Substitute", "\x1b[57442;5u\x1b[93;5u\x1b[93;5:3u\x1b[57442;1:3u\x1b[115u\x1b[115;1:3u",
                 "k 1D | s | k 9D | k 46 C6"}),
    [](const testing::TestParamInfo<KeysCase>& info) { return info.param.name; });

TEST(TerminalKeys, WaitsForTheRestOfASequence) {
  TerminalKeyDecoder decoder;
  std::vector<TerminalEvent> events;
  // No Flush here, since it would end the wait that this test is about.
  decoder.Feed("\x1b[1;", events);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(decoder.Pending());
  // Joined with the held bytes this is "\x1b[1;5A", Ctrl with the up arrow. Had the first part
  // been dropped, "5" and "A" would come out as typed characters.
  decoder.Feed("5A", events);
  EXPECT_EQ(Render(events), "k 1D E0 48 E0 C8 9D");
  EXPECT_FALSE(decoder.Pending());
}

TEST(TerminalKeys, EscWaitsToSeeIfASequenceFollows) {
  TerminalKeyDecoder decoder;
  std::vector<TerminalEvent> events;
  decoder.Feed("\x1b", events);
  EXPECT_TRUE(events.empty()) << "an ESC may begin a sequence";
  // Only the caller can tell that nothing more is coming, and Flush is how it says so; until then
  // the ESC produces no event.
  decoder.Flush(events);
  EXPECT_EQ(Render(events), "k 01 81");
}

}  // namespace
}  // namespace hosttools
