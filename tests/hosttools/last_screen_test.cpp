// The last screen as the terminal's normal screen keeps it.
#include "hosttools/last_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace hosttools {
namespace {

// A space in attribute 07h is the cell that the formatter trims, so a test sees only what it puts
// on top.
TextScreen Blank(Byte mode = 3) {
  TextScreen screen{};
  std::memset(screen.chars, ' ', sizeof screen.chars);
  std::memset(screen.attrs, 0x07, sizeof screen.attrs);
  screen.mode = mode;
  return screen;
}

// Neither wraps nor clips, so the text must fit in the row from the given column.
void Put(TextScreen& screen, int row, int column, const char* text, Byte attr = 0x07) {
  for (; *text; ++text, ++column) {
    screen.chars[row][column] = Byte(*text);
    screen.attrs[row][column] = attr;
  }
}

TEST(LastScreen, RowsDownToTheLastWithTextKeepInnerBlankRows) {
  TextScreen screen = Blank();
  Put(screen, 1, 2, "top");
  Put(screen, 4, 0, "end");
  // Row 0 and rows 2 and 3 give bare line ends, and nothing follows row 4. Only rows with text
  // carry the resets.
  EXPECT_EQ(FormatLastScreen(screen, TerminalColours::None),
            "\n\x1b[0m  top\x1b[0m\n\n\n\x1b[0mend\x1b[0m\n");
}

TEST(LastScreen, CutAtTheTerminalsWidth) {
  TextScreen screen = Blank();
  Put(screen, 0, 0, "abcdef");
  Put(screen, 1, 5, "gh");
  // Row 1 has its text from column 5, beyond the cut at 4, so it counts as blank and is dropped
  // from the end.
  EXPECT_EQ(FormatLastScreen(screen, TerminalColours::None, 4), "\x1b[0mabcd\x1b[0m\n");
}

TEST(LastScreen, AnEmptyScreenWritesNothing) {
  EXPECT_EQ(FormatLastScreen(Blank(), TerminalColours::Sixteen), "");
}

// A coloured background shows even without a glyph, so it is not trimmed; colours are in
// the terminal's order (PC blue 1 is the terminal's 4).
TEST(LastScreen, ColoursInTheTerminalsOrder) {
  struct Case {
    Byte attr;
    TerminalColours colours;
    const char* sgr;
  };
  // Attribute 1Fh is white on blue. With sixteen colours white is 97; with eight it becomes bold
  // plus 37. Without colours, 70h turns into reverse video.
  for (Case c : {Case{0x1F, TerminalColours::Sixteen, "\x1b[0;97;44m"}, Case{0x1F, TerminalColours::Eight, "\x1b[0;1;37;44m"},
                 Case{0x4E, TerminalColours::Sixteen, "\x1b[0;93;41m"}, Case{0x70, TerminalColours::None, "\x1b[0;7m"}}) {
    TextScreen screen = Blank();
    Put(screen, 0, 0, " ", c.attr);
    EXPECT_EQ(FormatLastScreen(screen, c.colours), std::string(c.sgr) + " \x1b[0m\n") << int(c.attr);
  }
}

TEST(LastScreen, CodePage437GlyphsAsUtf8) {
  TextScreen screen = Blank();
  Put(screen, 0, 0, "\xC9\xCD\xBB");
  EXPECT_EQ(FormatLastScreen(screen, TerminalColours::None), "\x1b[0m\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\x1b[0m\n");
}

}  // namespace
}  // namespace hosttools
