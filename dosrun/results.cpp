/*
 * Turns the bytes the resident part leaves behind into values the session can act on: the end
 * report, raw screens, the live screen and the vector tables. The functions work on strings
 * already read and keep no state between calls. Input of the wrong size or form gives nullopt, and
 * an absent file, which the session reads as an empty string, does too. The session can therefore
 * poll with these parsers until a whole result appears.
 */
#include "dosrun/results.h"

#include <cstdio>
#include <sstream>

#include "dosrun/resident/protocol.h"
#include "hosttools/screen_dump.h"

namespace dosrun {

// Takes the fields in one fixed order, so a report cut off before its SCREENS value is refused.
// "EXIT 256 END normal MISSED 0 SCREENS OK" gives exit code 0.
std::optional<ExitReport> ParseExitReport(const std::string& text) {
  std::istringstream in(text);
  ExitReport report;
  std::string key, value;
  long code = 0;
  if (!(in >> key)) return std::nullopt;
  // This short form carries only the DOS error; the other fields keep their defaults, so callers
  // must test ran before using exitCode.
  if (key == "NOT-RUN") {
    if (!(in >> code) || code < 0) return std::nullopt;
    report.ran = false;
    report.notRunError = int(code);
    return report;
  }
  if (key != "EXIT" || !(in >> code)) return std::nullopt;
  if (!(in >> key >> report.ending) || key != "END") return std::nullopt;
  if (report.ending != "normal" && report.ending != "break" && report.ending != "critical" &&
      report.ending != "resident")
    return std::nullopt;
  if (!(in >> key >> report.missedDumps) || key != "MISSED") return std::nullopt;
  if (!(in >> key >> value) || key != "SCREENS" || (value != "OK" && value != "FAILED")) return std::nullopt;
  // DOS keeps the low byte of the code a program ends with.
  report.exitCode = int(code & 0xFF);
  report.screensWritten = value == "OK";
  return report;
}

std::string DescribeDosError(int error) {
  switch (error) {
    case 2: return "file not found";
    case 5: return "access denied";
    case 8: return "not enough memory";
    case 10: return "bad environment";
    case 11: return "bad executable format";
  }
  return "DOS error " + std::to_string(error);
}

std::optional<std::string> DumpFromRawScreen(const std::string& raw) {
  using hosttools::DumpColumns;
  using hosttools::DumpRows;
  if (raw.size() != std::size_t(DumpRows) * DumpColumns * 2) return std::nullopt;
  std::uint8_t chars[DumpRows][DumpColumns];
  for (int row = 0; row < DumpRows; ++row) {
    for (int column = 0; column < DumpColumns; ++column) {
      // Characters sit at even offsets and the attributes between them are skipped: with 80
      // columns, row 1 column 0 is byte 160.
      chars[row][column] = std::uint8_t(raw[(std::size_t(row) * DumpColumns + column) * 2]);
    }
  }
  return hosttools::FormatScreenDump(chars);
}

std::optional<hosttools::TextScreen> TextFromRawScreen(const std::string& raw) {
  if (raw.size() != protocol::ScreenBytes) return std::nullopt;
  hosttools::TextScreen screen;
  for (std::size_t cell = 0; cell < protocol::ScreenBytes / 2; ++cell) {
    // With 80 columns, cell 81 lands in row 1, column 1, from bytes 162 and 163.
    screen.chars[cell / hosttools::TextColumns][cell % hosttools::TextColumns] = std::uint8_t(raw[cell * 2]);
    screen.attrs[cell / hosttools::TextColumns][cell % hosttools::TextColumns] = std::uint8_t(raw[cell * 2 + 1]);
  }
  // A raw screen says nothing of the cursor; ParseLiveScreen sets this again from its header.
  screen.cursorVisible = false;
  return screen;
}

std::optional<hosttools::TextScreen> ParseLiveScreen(const std::string& bytes) {
  if (bytes.size() != protocol::LiveBytes) return std::nullopt;
  auto byte = [&](std::size_t at) { return std::uint8_t(bytes[at]); };
  std::size_t tail = protocol::LiveHeaderBytes + protocol::ScreenBytes;
  if (byte(0) != byte(tail) || byte(1) != byte(tail + 1) || byte(7) != 0) return std::nullopt;
  // The slice is exactly ScreenBytes long, the one condition for a result, so the dereferences
  // below need no check.
  std::optional<hosttools::TextScreen> screen =
      TextFromRawScreen(bytes.substr(protocol::LiveHeaderBytes, protocol::ScreenBytes));
  screen->cursorRow = byte(2);
  screen->cursorColumn = byte(3);
  screen->cursorStart = byte(4);
  screen->cursorEnd = byte(5);
  screen->mode = byte(6);
  // A PC hides the cursor with bit 5 of its start line, or by placing it off the screen.
  screen->cursorVisible = (byte(4) & 0x20) == 0 && byte(2) < hosttools::TextRows && byte(3) < hosttools::TextColumns;
  return screen;
}

std::string DumpOf(const hosttools::TextScreen& screen) { return hosttools::FormatScreenDump(screen.chars); }

namespace {

// Low byte first: 34 12 reads as 0x1234. The casts keep bytes above 0x7F from sign-extending, and
// the caller must ensure at + 1 is in range.
std::uint16_t WordAt(const std::string& bytes, std::size_t at) {
  return std::uint16_t(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8);
}

}  // namespace

// An empty list means nothing changed, unlike nullopt; changes come in ascending vector number.
std::optional<std::vector<VectorChange>> ChangedVectors(const std::string& tables) {
  constexpr std::size_t Table = protocol::VectorTableBytes;
  if (tables.size() != 2 * Table) return std::nullopt;
  std::vector<VectorChange> changes;
  for (unsigned n = 0; n < protocol::VectorCount; ++n) {
    std::size_t before = n * 4, after = Table + n * 4;
    // Each entry stores its offset before its segment, hence the + 2 for segments: vector 75h has
    // its offset at byte 468 and its segment at 470.
    VectorChange change{n, WordAt(tables, before + 2), WordAt(tables, before), WordAt(tables, after + 2),
                        WordAt(tables, after)};
    if (change.beforeSegment != change.afterSegment || change.beforeOffset != change.afterOffset)
      changes.push_back(change);
  }
  return changes;
}

std::string Describe(const VectorChange& change) {
  // Even an eight-digit number needs only 33 bytes with the terminator.
  char text[40];
  std::snprintf(text, sizeof text, "%02Xh %04X:%04X -> %04X:%04X", change.number, change.beforeSegment,
                change.beforeOffset, change.afterSegment, change.afterOffset);
  return text;
}

}  // namespace dosrun
