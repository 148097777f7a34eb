// A booted virtual PC with the kernel and the popup unit for the popup tests: one machine
// per test process, deterministic ticks unless a test needs a real child process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "port/machine/cpu.h"
#include "virtualpc/devices/keyboard.h"
#include "hosttools/key_map.h"
#include "popup/internal.h"
#include "tests/kernel/kernel_machine.h"

namespace popup_test {

// The machine boots as the kernel's tests boot it.
using kt::Boot;
using kt::ReadFile;
using kt::Run;

inline Boot RealTime() {
  Boot b;
  b.deterministic = false;
  return b;
}

inline Boot WithTranscript(const std::string& path) {
  Boot b;
  b.transcript = path;
  return b;
}

inline void InitAll() {
  kernel::InitKernel();
  popup::InitPopup();
}

// Scan codes through the keyboard controller; returns once interrupt 09h took them all.
inline void TypeCodes(const std::vector<pc::Byte>& codes) {
  for (pc::Byte code : codes) pc::PressScanCode(code);
  while (pc::KeyboardHoldsCodes()) pc::HaltUntilInterrupt();
}

// One stroke of a key with modifiers held around it (hosttools::Modifier bits).
inline void Stroke(hosttools::Key key, unsigned modifiers = 0) {
  std::vector<pc::Byte> codes;
  hosttools::AppendStroke(codes, key, modifiers);
  TypeCodes(codes);
}

inline void TypeText(const std::string& text) {
  for (char c : text) {
    auto k = hosttools::KeyForChar(c);
    Stroke(k->key, k->shift ? unsigned(hosttools::ModLeftShift) : 0u);
  }
}

inline void Hold(hosttools::Key key) {
  std::vector<pc::Byte> codes;
  hosttools::AppendMake(codes, key);
  TypeCodes(codes);
}

inline void Release(hosttools::Key key) {
  std::vector<pc::Byte> codes;
  hosttools::AppendBreak(codes, key);
  TypeCodes(codes);
}


}  // namespace popup_test
