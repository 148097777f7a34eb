// The text screen: 80 x 25 cells of character and attribute (code page 437) in video
// memory at B800:0000 (B000:0000 in mode 7), the cursor position and shape.
#pragma once

#include <cstdint>

#include "platform/cpu/cpu.h"

namespace pc {

inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;

// Video memory: ScreenRows * ScreenColumns cells, each a character byte then an attribute.
Byte* VideoMemory();
Byte VideoMode();  // 3 colour, 7 monochrome

// Writers on the CPU thread call this after changing video memory or the cursor, so that
// the front-end knows to redraw.
void MarkScreenChanged();
std::uint64_t ScreenVersion();

struct ScreenSnapshot {
  Byte chars[ScreenRows][ScreenColumns];
  Byte attrs[ScreenRows][ScreenColumns];
  int cursorRow, cursorColumn;  // 0-based
  Byte cursorStart, cursorEnd;  // scan lines; start bit 5 set hides the cursor
  bool cursorVisible;
  Byte mode;
};
// A consistent copy for the front-end and the dumps; callable from any thread.
void SnapshotScreen(ScreenSnapshot& out);

}  // namespace pc
