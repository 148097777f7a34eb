// The ANSI console teletype that shows a DOS child's output on the text screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "virtualpc/bios/bios.h"
#include "virtualpc/cpu/power.h"
#include "virtualpc/devices/interrupt_hardware.h"
#include "virtualpc/devices/lowmem.h"
#include "virtualpc/devices/screen.h"
#include "virtualpc/dos/ansi_console.h"
#include "virtualpc/dos/dos.h"

namespace {

// Each test gets a freshly started machine and a new console, so colours, saved positions and
// half-read sequences never carry over from one test to the next.
class AnsiConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ConnectInterruptHardware();
    pc::CpuPowerOn(true);
    pc::BiosPowerOn();
    pc::DosPowerOn(0x0616);
    pc::EnableInterrupts();
  }
  void TearDown() override { pc::CpuPowerOff(); }

  // The console calls back through a plain function pointer, so the fixture travels as the untyped
  // first argument and is cast back here.
  static void Reply(void* self, const char* bytes, std::size_t count) {
    static_cast<AnsiConsoleTest*>(self)->replies.append(bytes, count);
  }

  void Write(const std::string& text) { console.Write(text.data(), text.size()); }

  // A cell is two bytes, the character and then its attribute, so only even offsets are read.
  // Trailing spaces are cut: an erased row compares equal to an empty string, and a test cannot
  // tell a written space at the end from a blank.
  static std::string Row(int row) {
    const pc::Byte* cells = pc::VideoMemory() + 2 * row * pc::ScreenColumns;
    std::string text;
    for (int c = 0; c < pc::ScreenColumns; ++c) text += char(cells[2 * c]);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  // The attribute is the odd byte of the cell.
  static pc::Byte Attribute(int row, int column) {
    return pc::VideoMemory()[2 * (row * pc::ScreenColumns + column) + 1];
  }
  // The BIOS data area keeps the cursor as one word with the row in the high byte and the column
  // in the low byte, both from 0. Row 4, column 19 is 0413h.
  static void SetCursor(int row, int column) {
    pc::SetLowWord(pc::BiosDataSegment, pc::BdaCursorPos, pc::Word((row << 8) | column));
  }
  static std::pair<int, int> Cursor() {
    pc::Word w = pc::LowWord(pc::BiosDataSegment, pc::BdaCursorPos);
    return {w >> 8, w & 0xFF};
  }
  // Puts characters straight into video memory from column 0, without the console; attributes and
  // the cursor stay as they are.
  static void Fill(int row, const std::string& text) {
    for (std::size_t c = 0; c < text.size(); ++c) pc::VideoMemory()[2 * (row * pc::ScreenColumns + int(c))] = pc::Byte(text[c]);
  }

  std::string replies;
  pc::AnsiConsole console{Reply, this};
};

struct CursorCase {
  const char* name;
  // Counted from 0, unlike the positions inside the escape sequences, which count from 1.
  int startRow, startColumn;
  const char* output;
  int row, column;  // where the cursor ends
};

class CursorMovement : public AnsiConsoleTest, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(CursorMovement, EndsWhereTheDriverPutsIt) {
  const CursorCase& c = GetParam();
  SetCursor(c.startRow, c.startColumn);
  Write(c.output);
  EXPECT_EQ(Cursor(), std::make_pair(c.row, c.column));
}

// UpDownForwardBack goes from row 10 up 3 and down 1 to row 8, and from column 10 right 5 and left
// 2 to column 13. LastColumnWrapsAtOnce pins that a character in column 79 moves the cursor to the
// next row immediately, not when the next character comes.
INSTANTIATE_TEST_SUITE_P(
    Sequences, CursorMovement,
    ::testing::Values(CursorCase{"TextAdvances", 3, 10, "abc", 3, 13},
                      CursorCase{"CarriageReturnAndLineFeed", 3, 10, "ab\r\n", 4, 0},
                      CursorCase{"BackspaceStopsAtColumnOne", 3, 1, "\b\b\b", 3, 0},
                      CursorCase{"TabToNextStop", 3, 3, "\t", 3, 8},
                      CursorCase{"PositionIsOneBased", 0, 0, "\x1b[5;20H", 4, 19},
                      CursorCase{"PositionDefaultsHome", 9, 9, "\x1b[H", 0, 0},
                      CursorCase{"PositionIsClampedToTheScreen", 0, 0, "\x1b[99;200f", 24, 79},
                      CursorCase{"UpDownForwardBack", 10, 10, "\x1b[3A\x1b[B\x1b[5C\x1b[2D", 8, 13},
                      CursorCase{"MovesStopAtTheEdges", 1, 1, "\x1b[9A\x1b[9D", 0, 0},
                      CursorCase{"ColumnAndRowAbsolute", 2, 2, "\x1b[30G\x1b[7d", 6, 29},
                      CursorCase{"SaveAndRestore", 4, 4, "\x1b[s\x1b[20;1Hxyz\x1b[u", 4, 4},
                      CursorCase{"LastColumnWrapsAtOnce", 2, 79, "x", 3, 0},
                      CursorCase{"EraseDisplayGoesHome", 7, 7, "\x1b[2J", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnsiConsoleTest, OutputStartsAtTheCursorAndKeepsTheCellsAlreadyThere) {
  Fill(5, "0123456789");
  SetCursor(5, 3);
  Write("ab");
  EXPECT_EQ(Row(5), "012ab56789");
}

// The line feed moves all rows up by one: "top" is lost and "bottom" goes from row 24 to 23. The
// cursor stays on row 24, where the new text lands.
TEST_F(AnsiConsoleTest, LineFeedOnTheLastRowScrollsTheWholeScreen) {
  Fill(0, "top");
  Fill(1, "second");
  Fill(24, "bottom");
  SetCursor(24, 0);
  Write("\r\nnew");
  EXPECT_EQ(Row(0), "second");
  EXPECT_EQ(Row(23), "bottom");
  EXPECT_EQ(Row(24), "new");
  EXPECT_EQ(Cursor(), std::make_pair(24, 3));
}

// The cursor stays at row 1, column 3 through all three erasures, and the last check depends on
// that. The second one clears from the start of the line through the cursor; the third clears from
// the cursor to the end of the screen and leaves row 0 alone.
TEST_F(AnsiConsoleTest, EraseInLineAndDisplayFromTheCursor) {
  for (int r = 0; r < 3; ++r) Fill(r, "abcdefgh");
  SetCursor(1, 3);
  Write("\x1b[K");
  EXPECT_EQ(Row(1), "abc");
  Write("\x1b[1K");
  EXPECT_EQ(Row(1), "");
  Fill(1, "abcdefgh");
  Write("\x1b[J");
  EXPECT_EQ(Row(0), "abcdefgh");
  EXPECT_EQ(Row(1), "abc");
  EXPECT_EQ(Row(2), "");
}

// Each step works on the row the step before left. Deleting 3 at column 1 takes the two inserted
// blanks and the b. Z then overwrites the c, and three repeats overwrite d, e and f.
TEST_F(AnsiConsoleTest, InsertDeleteAndRepeatCharacters) {
  Fill(2, "abcdef");
  SetCursor(2, 1);
  Write("\x1b[2@");
  EXPECT_EQ(Row(2), "a  bcdef");
  Write("\x1b[3P");
  EXPECT_EQ(Row(2), "acdef");
  Write("Z\x1b[3b");
  EXPECT_EQ(Row(2), "aZZZZ");
}

// Deleting two lines takes the blank row and "three", so "four" comes back up from row 5 to row 3.
TEST_F(AnsiConsoleTest, InsertAndDeleteLinesMoveTheRowsBelow) {
  Fill(3, "three");
  Fill(4, "four");
  SetCursor(3, 0);
  Write("\x1b[L");
  EXPECT_EQ(Row(3), "");
  EXPECT_EQ(Row(4), "three");
  EXPECT_EQ(Row(5), "four");
  Write("\x1b[2M");
  EXPECT_EQ(Row(3), "four");
}

struct ColourCase {
  const char* name;
  const char* sgr;
  // Background in the high four bits, with blinking as the top bit, and foreground in the low
  // four.
  pc::Byte attribute;
};

class Colours : public AnsiConsoleTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(Colours, SgrMapsOntoTheSixteenColours) {
  SetCursor(0, 0);
  Write(std::string(GetParam().sgr) + "x");
  EXPECT_EQ(Attribute(0, 0), GetParam().attribute);
}

// ANSI and the PC number their colours with red and blue exchanged, so red on blue (31;44) is 14h,
// not 41h. Bold adds 8 to the foreground: green 2 becomes 0Ah. Palette colour 12, bright blue,
// becomes 9 by the same exchange.
INSTANTIATE_TEST_SUITE_P(
    Sgr, Colours,
    ::testing::Values(ColourCase{"Default", "", 0x07}, ColourCase{"RedOnBlue", "\x1b[31;44m", 0x14},
                      ColourCase{"BoldGreen", "\x1b[1;32m", 0x0A}, ColourCase{"BrightYellow", "\x1b[93m", 0x0E},
                      ColourCase{"Reverse", "\x1b[7m", 0x70}, ColourCase{"Blink", "\x1b[5;36m", 0x83},
                      ColourCase{"ResetAfterColour", "\x1b[31;41m\x1b[0m", 0x07},
                      ColourCase{"EmptyResets", "\x1b[1;35m\x1b[m", 0x07},
                      ColourCase{"Concealed", "\x1b[8;47m", 0x77},
                      ColourCase{"PaletteColour", "\x1b[38;5;12m", 0x09}),
    [](const auto& info) { return std::string(info.param.name); });

// The euro sign has no place in code page 437 and becomes a question mark; its three bytes still
// fill only one cell.
TEST_F(AnsiConsoleTest, Utf8TextBecomesCodePage437) {
  SetCursor(0, 0);
  Write("\xc3\xa9\xe2\x94\x80\xe2\x95\x94\xe2\x82\xac!");  // é ─ ╔ € !
  EXPECT_EQ(Row(0), "\x82\xc4\xc9?!");
}

// In the PC set even 10h, a control code, is shown as a glyph. Back in text mode, C4h could begin
// a two-byte UTF-8 character, but 10h cannot continue one, so C4h is shown alone and 10h leaves
// nothing visible.
TEST_F(AnsiConsoleTest, PcCharacterSetShowsRawBytes) {
  SetCursor(0, 0);
  Write("\x1b[11m\xc4\x10\x1b[10m\xc4\x10");
  EXPECT_EQ(Row(0), "\xc4\x10\xc4") << "back in text mode a lone C4h is taken as it is";
}

// The breaks fall inside the parameters and inside a UTF-8 character, so the console has to keep
// both kinds of unfinished input between calls.
TEST_F(AnsiConsoleTest, ASequenceSplitAcrossWritesStillActs) {
  SetCursor(0, 0);
  Write("\x1b[");
  Write("3");
  Write(";5Hx\xe2\x94");
  Write("\x80");
  EXPECT_EQ(Row(2), "    x\xc4");
}

// The title text runs up to the BEL and must not be printed, and the B belongs to the character
// set sequence before it. Only "ok" is text.
TEST_F(AnsiConsoleTest, UnknownAndPrivateSequencesAreSwallowed) {
  SetCursor(0, 0);
  Write("\x1b[?25l\x1b[?1049h\x1b]0;title\x07\x1b(Bok\x1b[99z");
  EXPECT_EQ(Row(0), "ok");
}

// Row 4, column 9 is reported as 5;10 because the reply counts from 1. The answers come in the
// order of the questions.
TEST_F(AnsiConsoleTest, CursorPositionReportAnswersTheChild) {
  SetCursor(4, 9);
  Write("\x1b[6n\x1b[c");
  EXPECT_EQ(replies, "\x1b[5;10R\x1b[?1;0c");
}

}  // namespace
