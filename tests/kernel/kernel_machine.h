// A booted virtual PC for kernel tests: deterministic ticks, no display, one machine per
// test process.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "kernel/internal.h"
#include "platform/devices/pit.h"
#include "platform/host/machine.h"
#include "port/heap.h"
#include "platform/runtime/run_program.h"

namespace kt {

struct Boot {
  std::uint16_t dosVersion = 0x0616;
  std::string transcript;           // file to record the standard output in
  bool deterministic = true;
  std::size_t heapBytes = 16u << 20;
};

inline int Run(rt::MainBlock body, const Boot& boot = {}) {
  pc::MachineConfig config;
  config.display = pc::Display::None;
  config.deterministicTimer = boot.deterministic;
  config.dosVersion = boot.dosVersion;
  config.transcript = boot.transcript;
  config.heapBytes = boot.heapBytes;
  config.timeoutSeconds = 50;
  return rt::RunProgram(config, body);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Who held the processor at each tick, one mark per tick, written from task code.
struct Trace {
  char marks[512] = {};
  int count = 0;
  void Add(char mark) {
    if (count < int(sizeof marks) - 1) marks[count++] = mark;
  }
  std::string str() const { return std::string(marks, std::size_t(count)); }
};

// One tick, taken here on the calling task's stack.
inline void Tick() { pc::TestTick(); }
inline void Ticks(int n) {
  for (int i = 0; i < n; ++i) pc::TestTick();
}

// The running task records a mark, then the tick is taken; n times.
inline void MarkTicks(Trace& trace, char mark, int n) {
  for (int i = 0; i < n; ++i) {
    trace.Add(mark);
    pc::TestTick();
  }
}

// Takes every free block of the run time's heap until none is left, and gives them back.
struct HeapHog {
  void* blocks[256] = {};
  std::size_t sizes[256] = {};
  int count = 0;
  void Fill() {
    while (count < 256) {
      std::int32_t largest = rt::HeapLargestFree();
      if (largest <= 0) break;
      sizes[count] = std::size_t(largest);
      blocks[count] = rt::HeapAllocate(sizes[count]);
      ++count;
    }
  }
  void Free() {
    while (count > 0) {
      --count;
      rt::HeapRelease(blocks[count], sizes[count]);
    }
  }
};

}  // namespace kt
