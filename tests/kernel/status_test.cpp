// The task status report's header, lines and column widths.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "port/runtime/text.h"
#include "tests/kernel/kernel_machine.h"

using namespace kernel;

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Right(std::size_t value, std::size_t width) {
  std::string s = std::to_string(value);
  return std::string(width > s.size() ? width - s.size() : 0, ' ') + s;
}

const char* const Header = "No.  Status      Priority   Slice  Stack free  CPU     Excl.";

std::size_t zerosAtBottom = 0;

TEST(StatusReport, FreshKernelListsIdleAndMain) {
  kt::Boot boot;
  boot.transcript = ::testing::TempDir() + "status1.txt";
  kt::Run(
      [] {
        InitKernel();
        // The zeros below the deepest byte the stack has reached: here a mark at 177 of the
        // idle task's counted block, reported in bytes of its declared 300.
        TaskTable[1].stackBlock[177] = 1;
        zerosAtBottom = int(177 * 300 / TaskTable[1].stackBytes);
        ShowTaskStatus();
        EXPECT_FALSE(KernelFlags.kernelBusy);
      },
      boot);
  auto lines = Lines(kt::ReadFile(boot.transcript));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], Header);
  EXPECT_EQ(lines[1], "  1     Ready      Pri_Nice     2       " + Right(zerosAtBottom - 1, 5) +
                          "       0  FALSE");
  EXPECT_EQ(lines[2], "  2   Running      Pri_User     2          -1       0  FALSE");
}

void Forever(TaskParam) {
  for (;;) Reschedule();
}

TEST(StatusReport, CrashedTaskWideNumbersAndExclusive) {
  kt::Boot boot;
  boot.transcript = ::testing::TempDir() + "status2.txt";
  kt::Run(
      [] {
        InitKernel();
        TaskNo t = CreateTask(Forever, 0, 6, 500);
        TaskRec& task = TaskTable[t];
        // Stand-ins for a crash after a long run.
        TaskListRemove(ReadyList[6], task);
        task.state = Crashed;
        task.sliceCounter = -10;
        task.cpuTicks = 1234567;
        task.stackBlock[400] = 1;
        zerosAtBottom = int(400 * 500 / task.stackBytes);
        BeginExclusive();
        ShowTaskStatus();
        EndExclusive();
      },
      boot);
  auto lines = Lines(kt::ReadFile(boot.transcript));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "  2   Running      Pri_User     2          -1       0  TRUE");
  EXPECT_EQ(lines[3], "  3   Crashed       Level 6   -10       " + Right(zerosAtBottom - 1, 5) +
                          "  1234567  FALSE");
}

// A task that writes to standard output with a transcript of it: the deepest its stack
// reached is the same before the transcript's buffer first goes to its file as after many
// such writes (the file's writes must not land on the task's stack).
std::size_t touchedBefore = 0, touchedAfter = 0;
bool printerDone = false;

std::size_t Touched(const TaskRec& task) {
  std::size_t untouched = 0;
  while (untouched < task.stackBytes && task.stackBlock[untouched] == 0) ++untouched;
  return task.stackBytes - untouched;
}

void Printer(TaskParam) {
  // 40 lines are about 2 KB: the transcript's first file write comes after 4 KB.
  for (int line = 0; line < 40; ++line) rt::PrintLn("The quick brown fox jumps over the lazy dog, line ", line);
  touchedBefore = Touched(*CurrentTask);
  for (int line = 40; line < 400; ++line) rt::PrintLn("The quick brown fox jumps over the lazy dog, line ", line);
  touchedAfter = Touched(*CurrentTask);
  printerDone = true;
  TaskExit();
}

TEST(StatusReport, ATranscriptLeavesAPrintingTasksStackAsItIs) {
  kt::Boot boot;
  boot.transcript = ::testing::TempDir() + "status3.txt";
  kt::Run([] {
    InitKernel();
    CreateTask(Printer, 0, 6, 300);
    while (!printerDone) Reschedule();
  }, boot);
  EXPECT_GT(touchedBefore, 0u);
  EXPECT_EQ(touchedAfter, touchedBefore) << "the transcript's file writes reached into the task's counted block";
}

}  // namespace
