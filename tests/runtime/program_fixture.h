// Running a main block on a headless machine in deterministic timer mode, and reading
// what it left on the screen.
#pragma once

#include <string>

#include "virtualpc/devices/screen.h"
#include "virtualpc/host/power_switch.h"
#include "virtualpc/runtime/run_program.h"
#include "tests/support/machine.h"

namespace runtime_test {

inline pc::MachineConfig TestMachine() {
  pc::MachineConfig config;
  config.display = pc::Display::None;
  config.deterministicTimer = true;
  config.heapBytes = 1u << 20;
  return config;
}

inline int RunMain(rt::MainBlock body) { return rt::RunProgram(TestMachine(), body); }

using oxtest::AttributeAt;
using oxtest::ScreenRow;

inline std::string RowStart(int row, std::size_t n) { return ScreenRow(row).substr(0, n); }


}  // namespace runtime_test
