// Interrupt 10h: the cursor, scrolling, reading and writing cells, the teletype. There is
// one display page; page numbers in BH are accepted and ignored. A cursor placed outside
// the screen (a common way to hide it) is kept as placed, and writes there land on the
// nearest cell of the screen.
#include <algorithm>
#include <cstdlib>

#include "virtualpc/bios/bios.h"
#include "virtualpc/devices/lowmem.h"
#include "virtualpc/devices/screen.h"
#include "virtualpc/devices/speaker.h"

namespace pc {
namespace {

constexpr int LastRow = ScreenRows - 1;
constexpr int LastColumn = ScreenColumns - 1;

struct Position {
  int row, column;
};

Position Cursor() {
  Word w = LowWord(BiosDataSegment, BdaCursorPos);
  return {w >> 8, w & 0xFF};
}

void SetCursor(Position p) {
  SetLowWord(BiosDataSegment, BdaCursorPos, Word((p.row << 8) | p.column));
}

Position OnScreen(Position p) { return {std::min(p.row, LastRow), std::min(p.column, LastColumn)}; }

Byte* Cell(int row, int column) { return VideoMemory() + 2 * (row * ScreenColumns + column); }

struct Window {
  int top, left, bottom, right;
};

void BlankLine(const Window& w, int row, Byte attribute) {
  for (int c = w.left; c <= w.right; ++c) {
    Cell(row, c)[0] = ' ';
    Cell(row, c)[1] = attribute;
  }
}

void CopyLine(const Window& w, int from, int to) {
  std::copy(Cell(from, w.left), Cell(from, w.right) + 2, Cell(to, w.left));
}

// Scroll up for lines > 0, down for lines < 0; a count of 0 or beyond the window's height
// blanks the whole window.
void Scroll(Window w, int lines, Byte attribute) {
  w.bottom = std::min(w.bottom, LastRow);
  w.right = std::min(w.right, LastColumn);
  if (w.top > w.bottom || w.left > w.right) return;
  int height = w.bottom - w.top + 1;
  int count = std::abs(lines);
  if (count == 0 || count > height) count = height;
  ScreenUpdate update;
  if (lines >= 0) {
    for (int row = w.top; row + count <= w.bottom; ++row) CopyLine(w, row + count, row);
    for (int row = w.bottom - count + 1; row <= w.bottom; ++row) BlankLine(w, row, attribute);
  } else {
    for (int row = w.bottom; row - count >= w.top; --row) CopyLine(w, row - count, row);
    for (int row = w.top; row < w.top + count; ++row) BlankLine(w, row, attribute);
  }
}

// Writes count copies of a character from the cursor on, continuing on the next rows and
// stopping at the end of the screen; the cursor does not move.
void WriteRepeated(Byte character, const Byte* attribute, Word count) {
  ScreenUpdate update;
  Position p = OnScreen(Cursor());
  int cell = p.row * ScreenColumns + p.column;
  for (int end = std::min(cell + int(count), ScreenRows * ScreenColumns); cell < end; ++cell) {
    Byte* target = VideoMemory() + 2 * cell;
    target[0] = character;
    if (attribute) target[1] = *attribute;
  }
}

// The teletype keeps each cell's attribute; a scroll blanks the new line in the attribute of
// the cell the cursor is on.
void Teletype(Byte character) {
  ScreenUpdate update;
  Position p = OnScreen(Cursor());
  switch (character) {
    case 0x07: RingBell(); return;
    case 0x08: if (p.column > 0) --p.column; break;
    case 0x0A: ++p.row; break;
    case 0x0D: p.column = 0; break;
    default:
      Cell(p.row, p.column)[0] = character;
      if (++p.column == ScreenColumns) {
        p.column = 0;
        ++p.row;
      }
  }
  if (p.row > LastRow) {
    p.row = LastRow;
    Scroll({0, 0, LastRow, LastColumn}, 1, Cell(LastRow, p.column)[1]);
  }
  SetCursor(p);
}

}  // namespace

void BiosVideo(Registers& r) {
  switch (r.AH()) {
    case 0x01:
      SetLowWord(BiosDataSegment, BdaCursorShape, r.cx);
      MarkScreenChanged();
      break;
    case 0x02:
      SetCursor({r.DH(), r.DL()});
      MarkScreenChanged();
      break;
    case 0x03: {
      Position p = Cursor();
      r.SetDH(Byte(p.row));
      r.SetDL(Byte(p.column));
      r.cx = LowWord(BiosDataSegment, BdaCursorShape);
      break;
    }
    case 0x06:
    case 0x07: {
      int lines = r.AH() == 0x06 ? r.AL() : -int(r.AL());
      Scroll({r.CH(), r.CL(), r.DH(), r.DL()}, lines, r.BH());
      break;
    }
    case 0x08: {
      Position p = OnScreen(Cursor());
      r.SetAL(Cell(p.row, p.column)[0]);
      r.SetAH(Cell(p.row, p.column)[1]);
      break;
    }
    case 0x09: {
      Byte attribute = r.BL();
      WriteRepeated(r.AL(), &attribute, r.cx);
      break;
    }
    case 0x0A:
      WriteRepeated(r.AL(), nullptr, r.cx);
      break;
    case 0x0E:
      Teletype(r.AL());
      break;
    case 0x0F:
      r.SetAL(VideoMode());
      r.SetAH(ScreenColumns);
      r.SetBH(0);
      break;
    default:
      break;
  }
}

}  // namespace pc
