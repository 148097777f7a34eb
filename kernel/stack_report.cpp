// The stack depth measurement (stack_report.h): a fixed table of the deepest figures.
#include "kernel/stack_report.h"

#if defined(OXBOW_STACK_REPORT)

#include "kernel/internal.h"
#include <string_view>

#include "port/runtime/text.h"

namespace kernel {

namespace {

// Records how deep stacks went, judged by the zeros left in the counted block. Released task
// stacks are noted before their memory is freed. PrintStackReport adds the live ones and the
// scheduler's, then prints the table.
struct Depth {
  const char* name = nullptr;
  std::int16_t number = 0;
  std::size_t declared = 0;
  std::size_t counted = 0;
  std::size_t deepest = 0;
};
Depth Depths[64];

// Bytes of the counted block ever written: it starts zero-filled and the stack grows down
// from its end.
std::size_t Used(const pc::Stack& stack) {
  std::size_t untouched = 0;
  while (untouched < stack.countedBytes && stack.counted[untouched] == 0) ++untouched;
  return stack.countedBytes - untouched;
}

pc::Stack StackOf(const TaskRec& task) {
  pc::Stack stack;
  stack.counted = task.stackBlock;
  stack.countedBytes = task.stackBytes;
  stack.size = task.stackSize;
  return stack;
}

}  // namespace

void NoteStackDepth(const char* name, std::int16_t number, const pc::Stack& stack) {
  // Leaves out tasks without a stack of their own, and keeps the divisor in PrintStackReport above
  // zero.
  if (stack.counted == nullptr || stack.countedBytes == 0) return;
  const std::size_t used = Used(stack);
  for (Depth& d : Depths) {
    // Rows fill from the front, so the first unnamed one is claimed and matches at once below;
    // with all 64 taken, a new stack is dropped.
    if (d.name == nullptr) d = Depth{name, number, stack.size, stack.countedBytes, 0};
    if (std::string_view(d.name) == name && d.number == number && d.declared == stack.size) {
      if (used > d.deepest) d.deepest = used;
      return;
    }
  }
}

void PrintStackReport() {
  for (TaskNo n = 1; n <= MaxTasks; ++n) {
    if (TaskTable[n].state != Available) NoteStackDepth("task", n, StackOf(TaskTable[n]));
  }
  NoteStackDepth("scheduler", 0, [] {
    pc::Stack s;
    s.counted = SchedulerStack.block;
    s.countedBytes = SchedulerStack.countedBytes;
    s.size = SchedulerStack.size;
    return s;
  }());
  for (const Depth& d : Depths) {
    if (d.name == nullptr) break;
    // Untouched bytes scaled to the declared size: 300 declared, 1200 counted and 400 deepest give
    // 800 * 300 / 1200 - 1 = 199; a full block gives -1.
    const auto free = std::int32_t((d.counted - d.deepest) * d.declared / d.counted) - 1;
    rt::PrintLn("stack ", d.name, " ", int(d.number), " declared ", std::int32_t(d.declared), " counted ",
                std::int32_t(d.counted), " deepest ", std::int32_t(d.deepest), " free ", free);
  }
}

}  // namespace kernel

#endif
