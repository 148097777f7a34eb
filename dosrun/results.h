// What the DOS program's automation leaves in the mounted folder: the exit report and the
// raw screens, turned into the hosted programs' dump format.
#pragma once

#include <optional>
#include <string>

namespace dosrun {

struct ExitReport {
  int exitCode = 0;
  unsigned missedDumps = 0;  // <dump>s with no memory left to hold them
  bool screensWritten = true;
};

// EXIT.TXT as the automation writes it; nullopt when it is not one.
std::optional<ExitReport> ParseExitReport(const std::string& text);

// A raw screen (4000 bytes: character and attribute of each cell, row by row) as 25 lines
// of 80 UTF-8 glyphs; nullopt when the size is wrong.
std::optional<std::string> DumpFromRawScreen(const std::string& raw);

}  // namespace dosrun
