// The last screen in the terminal's normal screen.
#include "hosttools/last_screen.h"

#include <algorithm>

#include "hosttools/cp437.h"

namespace hosttools {
namespace {

// The PC's colour numbers (blue is 1) in the terminal's order (red is 1).
int AnsiColour(int pc) {
  static constexpr int Ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return Ansi[pc & 7];
}

// Reverse for the monochrome adapter's and a colourless terminal's background, bright
// foregrounds as the terminal's bright colours or, with eight, as bold.
std::string SgrFor(Byte attr, Byte mode, TerminalColours colours) {
  std::string sgr = "\x1b[0";
  if (mode == 7 || colours == TerminalColours::None) {
    if (mode == 7 ? (attr & 0x77) == 0x70 : ((attr >> 4) & 7) != 0) sgr += ";7";
    if (attr & 0x08) sgr += ";1";
    return sgr + "m";
  }
  int fg = attr & 15, bg = (attr >> 4) & 7;
  if ((fg & 8) && colours == TerminalColours::Sixteen) {
    sgr += ";" + std::to_string(90 + AnsiColour(fg));
  } else {
    if (fg & 8) sgr += ";1";
    sgr += ";" + std::to_string(30 + AnsiColour(fg));
  }
  return sgr + ";" + std::to_string(40 + AnsiColour(bg)) + "m";
}

// A cell that shows nothing: no glyph, and no background (or reverse) to see.
bool Blank(const TextScreen& screen, int row, int column) {
  Byte c = screen.chars[row][column], attr = screen.attrs[row][column];
  bool noGlyph = c == ' ' || c == 0 || c == 0xFF;
  bool noBackground = screen.mode == 7 ? (attr & 0x77) != 0x70 : ((attr >> 4) & 7) == 0;
  return noGlyph && noBackground;
}

int ShownWidth(const TextScreen& screen, int row, int columns) {
  int width = std::clamp(columns, 0, TextColumns);
  while (width > 0 && Blank(screen, row, width - 1)) --width;
  return width;
}

}  // namespace

std::string FormatLastScreen(const TextScreen& screen, TerminalColours colours, int columns) {
  int width[TextRows];
  int lastRow = -1;
  for (int row = 0; row < TextRows; ++row)
    if ((width[row] = ShownWidth(screen, row, columns)) > 0) lastRow = row;
  std::string text;
  for (int row = 0; row <= lastRow; ++row) {
    int shown = -1;
    for (int column = 0; column < width[row]; ++column) {
      Byte attr = screen.attrs[row][column];
      if (attr != shown) text += SgrFor(attr, screen.mode, colours);
      shown = attr;
      AppendGlyph(text, screen.chars[row][column]);
    }
    text += shown >= 0 ? "\x1b[0m\n" : "\n";
  }
  return text;
}

}  // namespace hosttools
