// Boots the virtual PC for one test body (one per process, as every test case runs alone).
#pragma once

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/host/machine.h"
#include "port/heap.h"
#include "platform/runtime/run_program.h"

namespace testing_support {

struct Boot {
  bool deterministic = true;
  std::size_t heapBytes = 0;  // 0: the default arena
  std::string transcript;     // file for everything written to standard output
  double timeoutSeconds = 30; // a case that hangs ends with exit code 124
};

inline int RunMachine(rt::MainBlock body, Boot boot = {}) {
  pc::MachineConfig config;
  config.display = pc::Display::None;
  config.deterministicTimer = boot.deterministic;
  if (boot.heapBytes) config.heapBytes = boot.heapBytes;
  config.transcript = boot.transcript;
  config.timeoutSeconds = boot.timeoutSeconds;
  return rt::RunProgram(config, body);
}

// A file name unique to this test process, in the build's temporary folder.
inline std::string TempFile(const std::string& stem) {
  return ::testing::TempDir() + stem + "." + std::to_string(::getpid());
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Leave the heap with no free byte at all; the blocks are never given back.
inline void ExhaustHeap() {
  while (rt::HeapLargestFree() > 0) rt::HeapAllocate(std::size_t(rt::HeapLargestFree()));
}

}  // namespace testing_support
