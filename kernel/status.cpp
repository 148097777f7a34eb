// The task status report: one line per existing task on the standard output.
#include "kernel/internal.h"
#include "port/runtime/text.h"

namespace kernel {

namespace {

void WriteRightAligned(std::string_view text, std::size_t width) {
  for (std::size_t i = text.size(); i < width; ++i) rt::WriteItem(rt::Output, ' ');
  rt::WriteItem(rt::Output, text);
}

// The depth the task's stack has never reached: the zeros left at the bottom of the
// counted block, which CreateTask filled with zeros, in bytes of the declared size. The
// machine's counted block is larger than the declared size where its code or its interrupt
// frames need more (pc::StackCountedBytes), so the count is scaled to the declared size:
// never more than it, and 0 where the block is full.
std::int32_t FreeStackCount(const TaskRec& task) {
  if (task.stackSize == 0 || task.stackBlock == nullptr) return 0;
  std::size_t count = 0;
  while (count < task.stackBytes && task.stackBlock[count] == 0) ++count;
  return std::int32_t(std::uint32_t(count) * task.stackSize / std::uint32_t(task.stackBytes));
}

bool HoldsExclusive(const TaskRec& task) {
  return task.savedExclusive || (&task == CurrentTask && KernelFlags.exclusive);
}

void WriteTaskLine(const TaskRec& task) {
  rt::WriteItem(rt::Output, rt::Width(task.number, 3));
  WriteRightAligned(StateNames[task.state].view(), 10);
  rt::WriteItem(rt::Output, "    ");
  std::string_view priority = task.priority <= MaxPriority ? PriorityNames[task.priority].view() : "";
  WriteRightAligned(priority, 10);
  rt::WriteItem(rt::Output, "  ");
  rt::WriteItem(rt::Output, rt::Width(task.sliceCounter, 4));
  rt::WriteItem(rt::Output, "       ");
  rt::WriteItem(rt::Output, rt::Width(FreeStackCount(task) - 1, 5));
  rt::WriteItem(rt::Output, "  ");
  rt::WriteItem(rt::Output, rt::Width(std::int32_t(task.cpuTicks), 6));
  rt::WriteItem(rt::Output, "  ");
  rt::WriteItem(rt::Output, HoldsExclusive(task));
  rt::WriteLineEnd(rt::Output);
  rt::EndStatement(rt::Output);
}

}  // namespace

void ShowTaskStatus() {
  KernelSection section;
  rt::PrintLn("No.  Status      Priority   Slice  Stack free  CPU     Excl.");
  for (TaskNo n = 1; n <= MaxTasks; ++n) {
    if (TaskTable[n].state != Available) WriteTaskLine(TaskTable[n]);
  }
}

}  // namespace kernel
