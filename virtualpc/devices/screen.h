// The text screen: 80 x 25 cells of character and attribute (code page 437) in video
// memory at B800:0000 (B000:0000 in mode 7), the cursor position and shape.
#pragma once

#include <cstdint>

#include "port/machine/cpu.h"

namespace pc {

inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;

// Video memory: ScreenRows * ScreenColumns cells, each a character byte then an attribute.
Byte* VideoMemory();
Byte VideoMode();  // 3 colour, 7 monochrome

// Power-on state and the mode switch: the screen cleared to blanks in attribute 07h, the
// cursor at the top left in the adapter's standard shape. Modes other than 3 and 7 are
// refused (false, nothing changed).
bool SetVideoMode(Byte mode);

// Writers on the CPU thread call this after changing video memory or the cursor, so that
// the front-end knows to redraw.
void MarkScreenChanged();
std::uint64_t ScreenVersion();

// A writer that changes several cells at once brackets the change with this guard, so that
// no snapshot shows half of it. The writer never waits; brackets may nest (an interrupt
// handler writing inside a task's update). The guard marks the screen changed at its end.
class ScreenUpdate {
 public:
  ScreenUpdate();
  ~ScreenUpdate();
  ScreenUpdate(const ScreenUpdate&) = delete;
  ScreenUpdate& operator=(const ScreenUpdate&) = delete;
};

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
