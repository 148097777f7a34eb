/*
 * Boots a virtual PC from a Boot description and gives test bodies shared helpers. Run copies the
 * settings into a MachineConfig and passes the body to RunProgram, whose result it returns. The
 * tick, heap and screen helpers act on the machine that is then running.
 */
#include "tests/support/machine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "virtualpc/devices/pit.h"
#include "virtualpc/devices/screen.h"
#include "virtualpc/runtime/run_program.h"
#include "port/runtime/heap.h"

namespace oxtest {

int Run(rt::MainBlock body, const Boot& boot) {
  pc::MachineConfig config;
  config.display = pc::Display::None;
  config.deterministicTimer = boot.deterministic;
  config.dosVersion = boot.dosVersion;
  if (boot.heapBytes != 0) config.heapBytes = boot.heapBytes;
  config.transcript = boot.transcript;
  config.serial1 = boot.serial1;
  config.serial2 = boot.serial2;
  config.printer = boot.printer;
  config.timeoutSeconds = boot.timeoutSeconds;
  return rt::RunProgram(config, body);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string TempFile(const std::string& stem) {
  return ::testing::TempDir() + stem + "." + std::to_string(::getpid());
}

void Tick() { pc::TestTick(); }

void Ticks(int n) {
  for (int i = 0; i < n; ++i) pc::TestTick();
}

void MarkTicks(Trace& trace, char mark, int n) {
  for (int i = 0; i < n; ++i) {
    trace.Add(mark);
    pc::TestTick();
  }
}

void HeapHog::Fill() {
  // The arrays hold 256 blocks, so a more fragmented heap keeps some free space.
  while (count < 256) {
    std::int32_t largest = rt::HeapLargestFree();
    if (largest <= 0) break;
    sizes[count] = std::size_t(largest);
    blocks[count] = rt::HeapAllocate(sizes[count]);
    ++count;
  }
}

// Each block goes back with its recorded size, and count ends at 0, ready for another Fill.
void HeapHog::Free() {
  while (count > 0) {
    --count;
    rt::HeapRelease(blocks[count], sizes[count]);
  }
}

void ExhaustHeap() {
  while (rt::HeapLargestFree() > 0) rt::HeapAllocate(std::size_t(rt::HeapLargestFree()));
}

std::string ScreenRow(int row) {
  const pc::Byte* v = pc::VideoMemory() + 2 * row * pc::ScreenColumns;
  std::string text;
  for (int c = 0; c < pc::ScreenColumns; ++c) text += char(v[2 * c]);
  return text;
}

pc::Byte AttributeAt(int column, int row) {
  // Cells are character then attribute: column 3, row 1 of 80 columns is byte 167.
  return pc::VideoMemory()[2 * (row * pc::ScreenColumns + column) + 1];
}

}  // namespace oxtest
