// The console's screen side: the window, the cursor and colours, and output at the cursor.
// The same on both machines: it reaches the screen only through the port contract.
//
// Text goes straight into video memory (B800h, or B000h on a monochrome adapter) with far
// accesses. The cursor lives where the BIOS keeps it (page 0's word in the BIOS data area)
// and the hardware cursor follows through interrupt 10h, so the BIOS video services and
// DOS console output continue where this unit left off, and the other way round.
#include "port/runtime/console.h"

#include "port/machine/bda.h"
#include "port/machine/cpu.h"
#include "port/machine/pcmem.h"
#include "runtime/console_reset.h"
#include "runtime/start.h"

namespace rt {
namespace {

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr pc::Word ColourVideo = 0xB800;
constexpr pc::Word MonoVideo = 0xB000;
constexpr pc::Byte MonochromeMode = 7;

struct Window {
  int left = 0, top = 0, right = ScreenColumns - 1, bottom = ScreenRows - 1;
};
Window window;
std::uint8_t attribute = LightGray;
pc::Word videoSegment = ColourVideo;

constexpr pc::Byte Blank = ' ';

struct Position {
  int column, row;  // 0-based screen coordinates
};

Position Cursor() {
  pc::Word w = pc::PeekWord(pc::Bda(pc::BdaCursorPos));
  return {w & 0xFF, w >> 8};
}

void PlaceCursor(Position p) {
  pc::PokeWord(pc::Bda(pc::BdaCursorPos), pc::Word((p.row << 8) | p.column));
  pc::Registers r;
  r.ax = 0x0200;
  r.dx = pc::Word((p.row << 8) | p.column);
  pc::Interrupt(0x10, r);
}

pc::FarAddr Cell(int column, int row) {
  return {videoSegment, pc::Word(2 * (row * ScreenColumns + column))};
}

pc::Word CellWord(pc::Byte character) { return pc::Word(attribute << 8 | character); }

void FillRow(int row, int fromColumn, int toColumn) {
  for (int c = fromColumn; c <= toColumn; ++c) pc::PokeWord(Cell(c, row), CellWord(Blank));
}

void ScrollWindowUp() {
  for (int row = window.top; row < window.bottom; ++row) {
    for (int c = window.left; c <= window.right; ++c) {
      pc::PokeWord(Cell(c, row), pc::PeekWord(Cell(c, row + 1)));
    }
  }
  FillRow(window.bottom, window.left, window.right);
}

Position CursorInWindow() {
  Position p = Cursor();
  if (p.column < window.left || p.column > window.right) p.column = window.left;
  if (p.row < window.top) p.row = window.top;
  if (p.row > window.bottom) p.row = window.bottom;
  return p;
}

void LineFeed(Position& p) {
  if (p.row < window.bottom) {
    ++p.row;
  } else {
    ScrollWindowUp();
  }
}

// The BIOS's teletype sounds the bell as every PC does.
void Bell() {
  pc::Registers r;
  r.ax = 0x0E07;
  pc::Interrupt(0x10, r);
}

void PutByte(Position& p, char c) {
  switch (c) {
    case '\r': p.column = window.left; break;
    case '\n': LineFeed(p); break;
    case '\b':
      if (p.column > window.left) --p.column;
      break;
    case '\a': Bell(); break;
    default:
      pc::PokeWord(Cell(p.column, p.row), CellWord(pc::Byte(c)));
      if (++p.column > window.right) {
        p.column = window.left;
        LineFeed(p);
      }
  }
}

bool InRange(int v, int low, int high) { return v >= low && v <= high; }

}  // namespace

void ConsoleScreenOutput(const char* bytes, std::size_t count) {
  Position p = CursorInWindow();
  for (std::size_t i = 0; i < count; ++i) PutByte(p, bytes[i]);
  PlaceCursor(p);
}

void SetWindow(int left, int top, int right, int bottom) {
  if (!InRange(left, 1, right) || !InRange(right, left, ScreenColumns)) return;
  if (!InRange(top, 1, bottom) || !InRange(bottom, top, ScreenRows)) return;
  window = {left - 1, top - 1, right - 1, bottom - 1};
  PlaceCursor({window.left, window.top});
}

void ClearWindow() {
  for (int row = window.top; row <= window.bottom; ++row) FillRow(row, window.left, window.right);
  PlaceCursor({window.left, window.top});
}

void ClearToLineEnd() {
  Position p = CursorInWindow();
  FillRow(p.row, p.column, window.right);
  PlaceCursor(p);
}

void MoveCursor(int column, int row) {
  int c = window.left + column - 1;
  int r = window.top + row - 1;
  if (!InRange(c, window.left, window.right) || !InRange(r, window.top, window.bottom)) return;
  PlaceCursor({c, r});
}

int CursorColumn() { return CursorInWindow().column - window.left + 1; }
int CursorRow() { return CursorInWindow().row - window.top + 1; }

void SetTextColour(int colour) { attribute = std::uint8_t((attribute & 0x70) | (colour & 0x8F)); }
void SetBackground(int colour) { attribute = std::uint8_t((attribute & 0x8F) | ((colour & 0x07) << 4)); }
std::uint8_t TextAttribute() { return attribute; }
void SetTextAttribute(std::uint8_t a) { attribute = a; }

void ResetConsoleScreen() {
  window = Window{};
  attribute = LightGray;
  bool mono = pc::PeekByte({pc::BiosDataSegment, pc::BdaVideoMode}) == MonochromeMode;
  videoSegment = mono ? MonoVideo : ColourVideo;
}

}  // namespace rt
