// What the runner's resident part leaves on the runner's drive (dosrun/resident/protocol.h):
// the report, the raw screens turned into the hosted programs' dump format, and the
// interrupt vector table as the program found it and as it left it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosttools/text_screen.h"

namespace dosrun {

struct ExitReport {
  bool ran = true;           // false: DOS could not start the program
  int notRunError = 0;       // then: the DOS error of the execute
  int exitCode = 0;
  std::string ending = "normal";  // normal, break, critical or resident
  unsigned missedDumps = 0;  // <dump>s with no memory left to hold them
  bool screensWritten = true;
};

// EXIT.TXT as the resident part writes it; nullopt when it is not one.
std::optional<ExitReport> ParseExitReport(const std::string& text);

// What a DOS error of the execute means, for the message.
std::string DescribeDosError(int error);

// A raw screen (4000 bytes: character and attribute of each cell, row by row) as 25 lines
// of 80 UTF-8 glyphs; nullopt when the size is wrong.
std::optional<std::string> DumpFromRawScreen(const std::string& raw);

// A raw screen as a front-end draws it: cells only, the cursor hidden.
std::optional<hosttools::TextScreen> TextFromRawScreen(const std::string& raw);

// LIVE.SCR: the screen and its cursor; nullopt when it is not whole (its two frame numbers
// differ: it was read while it was written) or not a live screen at all.
std::optional<hosttools::TextScreen> ParseLiveScreen(const std::string& bytes);

// The dump format (25 lines of 80 glyphs) of a screen.
std::string DumpOf(const hosttools::TextScreen& screen);

struct VectorChange {
  unsigned number;
  std::uint16_t beforeSegment, beforeOffset, afterSegment, afterOffset;
  friend bool operator==(const VectorChange&, const VectorChange&) = default;
};

// The vectors that differ between the two tables of VECTORS.BIN; nullopt when the file is
// not two whole tables.
std::optional<std::vector<VectorChange>> ChangedVectors(const std::string& tables);

// "75h 0000:0000 -> 0D53:0000", as the runner says it.
std::string Describe(const VectorChange& change);

}  // namespace dosrun
