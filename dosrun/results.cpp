#include "dosrun/results.h"

#include <sstream>

#include "platform/host/screendump.h"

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
  if (raw.size() != std::size_t(pc::ScreenRows) * pc::ScreenColumns * 2) return std::nullopt;
  pc::ScreenSnapshot screen{};
  for (int row = 0; row < pc::ScreenRows; ++row) {
    for (int column = 0; column < pc::ScreenColumns; ++column) {
      std::size_t cell = (std::size_t(row) * pc::ScreenColumns + column) * 2;
      screen.chars[row][column] = pc::Byte(raw[cell]);
      screen.attrs[row][column] = pc::Byte(raw[cell + 1]);
    }
  }
  return pc::FormatScreenDump(screen);
}

}  // namespace dosrun
