#include "dosrun/results.h"

#include <sstream>

#include "hosttools/screen_dump.h"

namespace dosrun {

std::optional<ExitReport> ParseExitReport(const std::string& text) {
  std::istringstream in(text);
  ExitReport report;
  std::string key, screens;
  long code = 0;
  if (!(in >> key >> code) || key != "EXIT") return std::nullopt;
  if (!(in >> key >> report.missedDumps) || key != "MISSED") return std::nullopt;
  if (!(in >> key >> screens) || key != "SCREENS" || (screens != "OK" && screens != "FAILED")) return std::nullopt;
  // DOS keeps the low byte of the code a program ends with.
  report.exitCode = int(code & 0xFF);
  report.screensWritten = screens == "OK";
  return report;
}

std::optional<std::string> DumpFromRawScreen(const std::string& raw) {
  using hosttools::DumpColumns;
  using hosttools::DumpRows;
  if (raw.size() != std::size_t(DumpRows) * DumpColumns * 2) return std::nullopt;
  std::uint8_t chars[DumpRows][DumpColumns];
  for (int row = 0; row < DumpRows; ++row) {
    for (int column = 0; column < DumpColumns; ++column) {
      chars[row][column] = std::uint8_t(raw[(std::size_t(row) * DumpColumns + column) * 2]);
    }
  }
  return hosttools::FormatScreenDump(chars);
}

}  // namespace dosrun
