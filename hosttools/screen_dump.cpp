/*
 * Renders a text screen as UTF-8 lines and writes text to a file, two steps that can also be used
 * separately.
 */
#include "hosttools/screen_dump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hosttools/cp437.h"

namespace hosttools {

std::string FormatScreenDump(const std::uint8_t (&chars)[DumpRows][DumpColumns]) {
  std::string text;
  // A glyph of this code page takes at most 3 bytes in UTF-8, so 25 * (80 * 3 + 1) = 6025 bytes
  // hold the whole dump.
  text.reserve(DumpRows * (DumpColumns * 3 + 1));
  for (int row = 0; row < DumpRows; ++row) {
    for (int column = 0; column < DumpColumns; ++column) AppendGlyph(text, chars[row][column]);
    text += '\n';
  }
  return text;
}

bool WriteWholeFile(const std::string& path, const std::string& text, std::string* error) {
  // Opening empties an existing file, so its old contents are gone even if the write then fails.
  std::FILE* file = std::fopen(path.c_str(), "wbe");  // close-on-exec
  if (!file) {
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Saved at once, since fclose may change errno. The first failure is the one reported.
  int writeErrno = errno;
  // Buffered bytes meet a full disk only here, so the close decides as much as the write.
  if (std::fclose(file) != 0 && written) {
    written = false;
    writeErrno = errno;
  }
  if (!written) *error = "cannot write " + path + ": " + std::strerror(writeErrno);
  return written;
}

bool WriteScreenDump(const std::string& path, const std::uint8_t (&chars)[DumpRows][DumpColumns], std::string* error) {
  return WriteWholeFile(path, FormatScreenDump(chars), error);
}

}  // namespace hosttools
