// A PC's text screen as a front-end draws it: the 80 x 25 cells (character and attribute),
// the cursor and the video mode (7: the monochrome adapter).
#pragma once

#include <cstdint>

namespace hosttools {

using Byte = std::uint8_t;

inline constexpr int TextRows = 25;
inline constexpr int TextColumns = 80;

struct TextScreen {
  Byte chars[TextRows][TextColumns] = {};
  Byte attrs[TextRows][TextColumns] = {};
  int cursorRow = 0, cursorColumn = 0;  // 0-based
  Byte cursorStart = 6, cursorEnd = 7;  // scan lines
  bool cursorVisible = true;
  Byte mode = 3;
};

}  // namespace hosttools
