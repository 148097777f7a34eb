#include "hosttools/key_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace hosttools {
namespace {

bool TestCommands(std::string_view name) { return name == "paper-out" || name == "printer-ok"; }

// Actions in a compact form: "k 1E 9E" for a key's codes, "w 300", "d", "c name".
std::string Render(const ParsedKeyScript& parsed) {
  std::string out;
  for (const ScriptAction& action : parsed.actions) {
    if (!out.empty()) out += " | ";
    switch (action.kind) {
      case ScriptAction::Kind::Key:
        out += "k";
        for (Byte code : action.codes) {
          char hex[4];
          std::snprintf(hex, sizeof hex, " %02X", code);
          out += hex;
        }
        break;
      case ScriptAction::Kind::Wait: out += "w " + std::to_string(action.waitMs); break;
      case ScriptAction::Kind::Dump: out += "d"; break;
      case ScriptAction::Kind::Command: out += "c " + action.command; break;
    }
  }
  return out;
}

struct GoodScript {
  const char* script;
  const char* actions;
};

class GoodScripts : public testing::TestWithParam<GoodScript> {};

// The reader's actions, one at a time, as ParseKeyScript would keep them.
ParsedKeyScript Read(std::string_view script) {
  KeyScriptReader reader(script, TestCommands);
  ParsedKeyScript read;
  while (std::optional<ScriptAction> action = reader.Next()) read.actions.push_back(std::move(*action));
  read.error = reader.Error();
  return read;
}

TEST_P(GoodScripts, GiveTheseScanCodes) {
  ParsedKeyScript parsed = ParseKeyScript(GetParam().script, TestCommands);
  ASSERT_FALSE(parsed.error) << Describe(*parsed.error);
  EXPECT_EQ(Render(parsed), GetParam().actions);
  // Read one action at a time, the same actions.
  ParsedKeyScript read = Read(GetParam().script);
  ASSERT_FALSE(read.error) << Describe(*read.error);
  EXPECT_EQ(Render(read), GetParam().actions);
}

INSTANTIATE_TEST_SUITE_P(
    KeyScript, GoodScripts,
    testing::Values(
        GoodScript{"", ""},
        GoodScript{"a", "k 1E 9E"},
        // Shift where the US layout needs it, for letters and punctuation alike.
        GoodScript{"A", "k 2A 1E 9E AA"},
        GoodScript{"!~", "k 2A 02 82 AA | k 2A 29 A9 AA"},
        GoodScript{"1 ", "k 02 82 | k 39 B9"},
        GoodScript{"/\\'", "k 35 B5 | k 2B AB | k 28 A8"},
        GoodScript{"<lt>", "k 2A 33 B3 AA"},
        GoodScript{"<LT>>", "k 2A 33 B3 AA | k 2A 34 B4 AA"},
        // Line ends lay a script out; a tab types Tab.
        GoodScript{"a\r\nb\n\tc", "k 1E 9E | k 30 B0 | k 0F 8F | k 2E AE"},
        GoodScript{"<Esc><Enter><Tab><BS><Space>", "k 01 81 | k 1C 9C | k 0F 8F | k 0E 8E | k 39 B9"},
        GoodScript{"<F1><F10><F11><F12>", "k 3B BB | k 44 C4 | k 57 D7 | k 58 D8"},
        // The grey cursor block sends E0h before make and break.
        GoodScript{"<Up><PgDn><Ins><Del>", "k E0 48 E0 C8 | k E0 51 E0 D1 | k E0 52 E0 D2 | k E0 53 E0 D3"},
        GoodScript{"<esc><pgup>", "k 01 81 | k E0 49 E0 C9"},
        GoodScript{"<S-Tab>", "k 2A 0F 8F AA"},
        GoodScript{"<RS-Tab>", "k 36 0F 8F B6"},
        GoodScript{"<A-x><C-s>", "k 38 2D AD B8 | k 1D 1F 9F 9D"},
        GoodScript{"<RC-c>", "k E0 1D 2E AE E0 9D"},
        GoodScript{"<S-Esc>", "k 2A 01 81 AA"},
        // Modifiers go down in a fixed order and come up in reverse, whatever the spelling.
        GoodScript{"<A-C-Del>", "k 1D 38 E0 53 E0 D3 B8 9D"},
        GoodScript{"<C-A-Del>", "k 1D 38 E0 53 E0 D3 B8 9D"},
        GoodScript{"<C-->", "k 1D 0C 8C 9D"},
        GoodScript{"<A-X>", "k 2A 38 2D AD B8 AA"},
        GoodScript{"<ScrollLock><NumLock><CapsLock>", "k 46 C6 | k 45 C5 | k 3A BA"},
        GoodScript{"<hold Ins>x<release Ins>", "k E0 52 | k 2D AD | k E0 D2"},
        GoodScript{"<hold Shift>a<release Shift>", "k 2A | k 1E 9E | k AA"},
        GoodScript{"<hold RCtrl><release RCtrl>", "k E0 1D | k E0 9D"},
        GoodScript{"<hold Ins>", "k E0 52"},
        GoodScript{"<wait 300ms><wait 2s><wait 0ms>", "w 300 | w 2000 | w 0"},
        GoodScript{"<wait 86400s>", "w 86400000"},
        GoodScript{"<dump>x<dump>", "d | k 2D AD | d"},
        GoodScript{"<paper-out><printer-ok>", "c paper-out | c printer-ok"}));

struct BadScript {
  const char* script;
  int line, column;
  const char* messagePart;
};

class BadScripts : public testing::TestWithParam<BadScript> {};

TEST_P(BadScripts, AreRefusedAtTheFault) {
  ParsedKeyScript parsed = ParseKeyScript(GetParam().script, TestCommands);
  ASSERT_TRUE(parsed.error) << "accepted: " << Render(parsed);
  EXPECT_EQ(parsed.error->line, GetParam().line);
  EXPECT_EQ(parsed.error->column, GetParam().column);
  EXPECT_NE(parsed.error->message.find(GetParam().messagePart), std::string::npos) << parsed.error->message;
  EXPECT_TRUE(parsed.actions.empty()) << "a refused script must type nothing";
  // The check that keeps no actions refuses it at the same place.
  ParsedKeyScript checked = CheckKeyScriptText(GetParam().script, TestCommands);
  ASSERT_TRUE(checked.error);
  EXPECT_EQ(Describe(*checked.error), Describe(*parsed.error));
  // The reader gives the actions before the fault, then stops there with the same error.
  ParsedKeyScript read = Read(GetParam().script);
  ASSERT_TRUE(read.error);
  EXPECT_EQ(Describe(*read.error), Describe(*parsed.error));
}

// The check keeps nothing but the first dump (for "needs --screen-dump"), wherever it is.
TEST(KeyScript, CheckKeepsOnlyTheFirstDump) {
  ParsedKeyScript checked = CheckKeyScriptText("ab<hold Ins>\nc<dump>d<dump><release Ins>", TestCommands);
  ASSERT_FALSE(checked.error) << Describe(*checked.error);
  ASSERT_EQ(checked.actions.size(), 1u);
  EXPECT_EQ(Render(checked), "d");
  EXPECT_EQ(checked.actions[0].line, 2);
  EXPECT_EQ(checked.actions[0].column, 2);
  EXPECT_TRUE(CheckKeyScriptText("abc<Enter>", TestCommands).actions.empty());
}

INSTANTIATE_TEST_SUITE_P(
    KeyScript, BadScripts,
    testing::Values(
        BadScript{"ab<Foo>", 1, 3, "unknown key <Foo>"},
        BadScript{"ab\ncd<Esc", 2, 3, "without a closing '>'"},
        // A tag does not run across a line end.
        BadScript{"<Esc\n>", 1, 1, "without a closing '>'"},
        BadScript{"<>", 1, 1, "empty"},
        BadScript{"<F13>", 1, 1, "unknown key"},
        BadScript{"<F0>", 1, 1, "unknown key"},
        BadScript{"<F01>", 1, 1, "unknown key"},
        BadScript{"<X-a>", 1, 1, "unknown key"},
        BadScript{"<S-S-a>", 1, 1, "given twice"},
        BadScript{"<S->", 1, 1, "unknown key"},
        BadScript{"<wait>", 1, 1, "unknown key"},
        BadScript{"<wait 10>", 1, 1, "whole number of ms or s"},
        BadScript{"<wait 1.5s>", 1, 1, "whole number"},
        BadScript{"<wait -3ms>", 1, 1, "whole number"},
        BadScript{"<wait 86401s>", 1, 1, "one day"},
        BadScript{"<wait 99999999999999999999s>", 1, 1, "one day"},
        BadScript{"<release Ins>", 1, 1, "not held"},
        BadScript{"<hold Ins><hold Ins>", 1, 11, "held already"},
        BadScript{"<hold S-a>", 1, 1, "without modifiers"},
        BadScript{"<paper-in>", 1, 1, "no device offers the command <paper-in>"},
        BadScript{"x\x07", 1, 2, "byte 07h"},
        BadScript{"ok\n\xc3\xa9", 2, 1, "US keyboard"}));

TEST(KeyScript, ActionsKnowWhereTheyStart) {
  for (const ParsedKeyScript& parsed : {ParseKeyScript("a\nb <wait 1s>", TestCommands), Read("a\nb <wait 1s>")}) {
    ASSERT_FALSE(parsed.error);
    ASSERT_EQ(parsed.actions.size(), 4u);
    EXPECT_EQ(parsed.actions[3].line, 2);
    EXPECT_EQ(parsed.actions[3].column, 3);
  }
}

// The reader stops at a fault after the actions before it, and an empty script has none.
TEST(KeyScript, ReaderStopsAtTheFault) {
  KeyScriptReader reader("ab<Foo>c", TestCommands);
  EXPECT_TRUE(reader.Next());
  EXPECT_TRUE(reader.Next());
  EXPECT_FALSE(reader.Next());
  ASSERT_TRUE(reader.Error());
  EXPECT_EQ(Describe(*reader.Error()), "1:3: unknown key <Foo>");
  EXPECT_FALSE(reader.Next());
  KeyScriptReader empty("", TestCommands);
  EXPECT_FALSE(empty.Next());
  EXPECT_FALSE(empty.Error());
}

TEST(KeyScript, ErrorsDescribeLineAndColumn) {
  EXPECT_EQ(Describe(KeyScriptError{3, 14, "unknown key <Foo>"}), "3:14: unknown key <Foo>");
}

}  // namespace
}  // namespace hosttools
