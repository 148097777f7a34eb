// Starting a virtual PC for one test body, and the helpers most tests share. A booted
// machine and the kernel's tables exist once per process, so every case that boots runs
// in a process of its own (CTest runs each GoogleTest case alone).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "port/machine/cpu.h"
#include "port/runtime/program.h"

namespace oxtest {

// The machine a test boots: headless, deterministic ticks unless asked otherwise, a run
// that hangs ends with exit code 124.
struct Boot {
  bool deterministic = true;
  std::uint16_t dosVersion = 0x0616;
  std::size_t heapBytes = 0;   // 0: the default arena
  std::string transcript;      // file for everything written to standard output
  std::string serial1 = "none";
  std::string serial2 = "none";
  std::string printer = "none";
  double timeoutSeconds = 50;
};

// Boots the machine, runs body as the main block and returns the program's exit code.
int Run(rt::MainBlock body, const Boot& boot = {});

inline Boot RealTime() {
  Boot b;
  b.deterministic = false;
  return b;
}

// --- Files --------------------------------------------------------------------------

std::string ReadFile(const std::string& path);
// A file name unique to this test process, in the test's temporary folder.
std::string TempFile(const std::string& stem);

// --- Ticks --------------------------------------------------------------------------

// Who held the processor at each tick, one mark per tick, written from task code (no
// host allocation: tasks may be preempted anywhere).
struct Trace {
  char marks[512] = {};
  int count = 0;
  void Add(char mark) {
    if (count < int(sizeof marks) - 1) marks[count++] = mark;
  }
  std::string str() const { return std::string(marks, std::size_t(count)); }
};

// One tick, taken here on the calling task's stack (deterministic mode).
void Tick();
void Ticks(int n);
// The running task records a mark, then the tick is taken; n times.
void MarkTicks(Trace& trace, char mark, int n);

// --- The heap -----------------------------------------------------------------------

// Takes every free block of the run time's heap until none is left, and gives them back.
struct HeapHog {
  void* blocks[256] = {};
  std::size_t sizes[256] = {};
  int count = 0;
  void Fill();
  void Free();
};

// Leave the heap with no free byte at all; the blocks are never given back.
void ExhaustHeap();

// --- The screen ---------------------------------------------------------------------

std::string ScreenRow(int row);  // the 80 characters of a row, 0-based
pc::Byte AttributeAt(int column, int row);

}  // namespace oxtest
