// Running a main block on a headless machine in deterministic timer mode, and reading
// what it left on the screen.
#pragma once

#include <string>

#include "platform/devices/screen.h"
#include "platform/host/machine.h"
#include "platform/runtime/run_program.h"

namespace runtime_test {

inline pc::MachineConfig TestMachine() {
  pc::MachineConfig config;
  config.display = pc::Display::None;
  config.deterministicTimer = true;
  config.heapBytes = 1u << 20;
  return config;
}

inline int RunMain(rt::MainBlock body) { return rt::RunProgram(TestMachine(), body); }

// One screen row as text (cells as characters), from the live video memory.
inline std::string ScreenRow(int row) {
  const pc::Byte* v = pc::VideoMemory() + 2 * row * pc::ScreenColumns;
  std::string text;
  for (int c = 0; c < pc::ScreenColumns; ++c) text += char(v[2 * c]);
  return text;
}

inline std::string RowStart(int row, std::size_t n) { return ScreenRow(row).substr(0, n); }

inline pc::Byte AttributeAt(int column, int row) {
  return pc::VideoMemory()[2 * (row * pc::ScreenColumns + column) + 1];
}

}  // namespace runtime_test
