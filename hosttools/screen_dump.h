// Screen dumps: the text screen as 25 lines of exactly 80 glyphs in UTF-8, each ending in
// a line feed, so that a test can compare a run's screens with expected text.
#pragma once

#include <cstdint>
#include <string>

namespace hosttools {

inline constexpr int DumpRows = 25;
inline constexpr int DumpColumns = 80;

// The dump of a screen whose character bytes are chars, DumpRows rows of DumpColumns.
std::string FormatScreenDump(const std::uint8_t (&chars)[DumpRows][DumpColumns]);

// Write the dump to path; false with *error set to a readable reason on any failure.
bool WriteScreenDump(const std::string& path, const std::uint8_t (&chars)[DumpRows][DumpColumns], std::string* error);

// Write text to path as a whole (created or replaced); false with *error on any failure,
// a short write on a full disk included.
bool WriteWholeFile(const std::string& path, const std::string& text, std::string* error);

}  // namespace hosttools
