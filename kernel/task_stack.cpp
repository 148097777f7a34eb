// Task stacks, and the overrun test made at every switch.
//
// The processor lays a stack out (pc::AllocateStack): what it needs besides the declared
// size is its own business. The kernel keeps the stack check of its saved positions, and
// every "largest free block big enough" test asks for the whole allocation, so a full heap
// gives the documented failure result and never a run-time error.
#include "kernel/internal.h"
#include "port/runtime/console.h"
#include "port/runtime/pstring.h"
#include "port/runtime/text.h"

namespace kernel {

namespace {

// On a PC the check applies only while the saved SS is the stack block's
// segment, i.e. within 64 KiB of it; beyond that the task runs on another stack (the
// scheduler stack on its way out) and is not checked.
constexpr std::uintptr_t SegmentSpan = 0x10000;

// The lowest address a saved position may have and still count as inside the block.
constexpr std::uintptr_t LowestSafeOffset = 20;

}  // namespace

std::int32_t StackBlockBytes(std::uint16_t stackSize) {
  return std::int32_t(pc::StackAllocationBytes(stackSize));
}

namespace {

pc::Stack StackOf(const TaskRec& task) {
  pc::Stack stack;
  stack.counted = task.stackBlock;
  stack.countedBytes = task.stackBytes;
  stack.size = task.stackSize;
  return stack;
}

}  // namespace

bool AllocateTaskStack(TaskRec& task, std::uint16_t stackSize) {
  const auto total = std::size_t(StackBlockBytes(stackSize));
  void* memory = KernelAllocate(total);
  if (memory == nullptr) return false;
  const pc::Stack stack = pc::AllocateStack(memory, stackSize);
  task.stackBlock = stack.counted;
  task.stackBytes = stack.countedBytes;
  task.stackSize = stackSize;
  task.stackTop = pc::StackTop(stack);
  return true;
}

// The task no longer has a stack of its own afterwards, so a switch made on its way out
// (TaskExit runs on the scheduler stack) is not checked against freed memory.
void ReleaseTaskStack(TaskRec& task) {
  if (task.stackSize == 0 || task.stackBlock == nullptr) return;
  const auto total = std::size_t(StackBlockBytes(task.stackSize));
  void* memory = pc::ReleaseStack(StackOf(task));
  task.stackBlock = nullptr;
  task.stackBytes = 0;
  task.stackSize = 0;
  task.stackTop = nullptr;
  KernelRelease(memory, total);
}

void* TaskStackTop(const TaskRec& task) { return task.stackTop; }

bool StackOverrun(const TaskRec& task, void* ownStackPointer) {
  if (task.stackBlock == nullptr) return false;  // no stack of its own, or given back
  if (pc::StackOverrun(StackOf(task))) return true;
  auto pos = reinterpret_cast<std::uintptr_t>(ownStackPointer);
  auto bottom = reinterpret_cast<std::uintptr_t>(task.stackBlock);
  auto top = reinterpret_cast<std::uintptr_t>(task.stackTop);
  bool inSegment = pos + SegmentSpan >= bottom && pos < top + SegmentSpan;
  if (!inSegment) return false;
  return pos < bottom + LowestSafeOffset || pos > top - 1;
}

void ReportStackOverflow(TaskNo task) {
  rt::Sound(1000);
  rt::Delay(200);
  rt::NoSound();
  rt::PrintLn("Stack-Overflow!  Task: ", int(task), " - Task cancelled!");
}

}  // namespace kernel
