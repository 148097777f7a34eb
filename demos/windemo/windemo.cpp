// windemo: eight tasks of equal priority count upwards in framed windows of their own,
// with random pauses; a screen semaphore lets one task at a time use the console.
#include <cstdint>

#include "kernel/kernel.h"
#include "port/runtime/console.h"
#include "port/runtime/exit.h"
#include "port/runtime/program.h"
#include "port/runtime/random.h"
#include "port/runtime/text.h"

using namespace kernel;

namespace {

constexpr char FrameTopLeft = char(201), FrameTopRight = char(187), FrameBottomLeft = char(200),
               FrameBottomRight = char(188), FrameHorizontal = char(205),
               FrameVertical = char(186);

struct CounterWindow {
  std::uint16_t top, left, bottom, right;
};

// Indexed by task parameter 1..8 (entry 0 unused).
constexpr CounterWindow CounterWindows[9] = {
    {},
    {2, 5, 9, 15},   {2, 25, 9, 35},   {2, 45, 9, 55},   {2, 65, 9, 75},
    {12, 5, 19, 15}, {12, 25, 19, 35}, {12, 45, 19, 55}, {12, 65, 19, 75},
};
constexpr std::uint16_t WindowCount = 8;

// Held by the main task until all eight tasks exist; then one task at a time uses the
// console's shared window and cursor.
Semaphore ScreenSem = nullptr;

void PutAt(int column, int row, char c) {
  rt::MoveCursor(column, row);
  rt::Print(c);
}

void HorizontalRule(int x1, int x2, int row, char left, char right) {
  PutAt(x1, row, left);
  for (int x = x1 + 1; x < x2; ++x) rt::WriteItem(rt::Output, FrameHorizontal);
  rt::Print(right);
}

void DrawFrame(int x1, int y1, int x2, int y2) {
  SemWait(ScreenSem);
  rt::SetWindow(1, 1, 80, 25);
  HorizontalRule(x1, x2, y1, FrameTopLeft, FrameTopRight);
  for (int y = y1 + 1; y < y2; ++y) {
    PutAt(x1, y, FrameVertical);
    PutAt(x2, y, FrameVertical);
  }
  HorizontalRule(x1, x2, y2, FrameBottomLeft, FrameBottomRight);
  SemSignal(ScreenSem);
}

// The line end on the window's bottom row scrolls it, so the newest count stands on the
// row above the bottom with the older ones above it.
void CounterTask(TaskParam parameter) {
  std::uint16_t n = std::uint16_t(parameter & 0xFFFF);
  if (n < 1 || n > WindowCount) return;
  const CounterWindow& w = CounterWindows[n];
  DrawFrame(w.left - 1, w.top - 1, w.right + 1, w.bottom + 1);
  std::uint16_t count = 1;
  for (;;) {
    SemWait(ScreenSem);
    rt::SetWindow(w.left, w.top, w.right, w.bottom);
    rt::MoveCursor(2, 8);
    rt::PrintLn("--", rt::Width(count, 4), " --");
    ++count;
    SemSignal(ScreenSem);
    Sleep(rt::Random(std::uint16_t(SecondsToTicks(1))));
  }
}

void MainBlock() {
  InitKernel();
  rt::ClearWindow();
  rt::MoveCursor(20, 23);
  rt::PrintLn("Press any key to exit...");
  if (CreateSem(ScreenSem) != SemOK) {
    rt::PrintLn("Error in creating semaphore!");
    rt::Halt(1);
  }
  SemClear(ScreenSem);
  for (std::uint16_t n = 1; n <= WindowCount; ++n) {
    if (CreateTask(CounterTask, n, Pri_User, 500) < 0) {
      rt::PrintLn('\a', "Error in creating task ", int(n));
      rt::Halt(1);
    }
  }
  SemSignal(ScreenSem);
  // The key is tested only after each second's sleep, so the counters always run for at
  // least a second, and the key stays unread.
  do {
    Sleep(std::int32_t(SecondsToTicks(1)));
  } while (!rt::KeyPressed());
  SemWait(ScreenSem);
  rt::SetWindow(1, 1, 80, 25);
  rt::MoveCursor(1, 23);
}

}  // namespace

int main(int argc, char** argv) {
  return rt::ProgramMain(argc, argv, {"windemo", "Window counter demonstration"}, MainBlock);
}
