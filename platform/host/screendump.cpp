#include "platform/host/screendump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/machine/cp437.h"

namespace pc {

std::string FormatScreenDump(const ScreenSnapshot& screen) {
  std::string text;
  text.reserve(ScreenRows * (ScreenColumns * 3 + 1));
  for (int row = 0; row < ScreenRows; ++row) {
    for (int column = 0; column < ScreenColumns; ++column) AppendGlyph(text, screen.chars[row][column]);
    text += '\n';
  }
  return text;
}

bool WriteWholeFile(const std::string& path, const std::string& text, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "wbe");  // close-on-exec
  if (!file) {
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  int writeErrno = errno;
  // Buffered bytes meet a full disk only here, so the close decides as much as the write.
  if (std::fclose(file) != 0 && written) {
    written = false;
    writeErrno = errno;
  }
  if (!written) *error = "cannot write " + path + ": " + std::strerror(writeErrno);
  return written;
}

bool WriteScreenDump(const std::string& path, const ScreenSnapshot& screen, std::string* error) {
  return WriteWholeFile(path, FormatScreenDump(screen), error);
}

}  // namespace pc
