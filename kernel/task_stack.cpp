// Task stacks, and the overrun test made at every switch.
//
// The processor lays a stack out (pc::AllocateStack): what it needs besides the declared
// size is its own business. The kernel keeps the stack check of its saved positions, and
// every "largest free block big enough" test asks for the whole allocation, so a full heap
// gives the documented failure result and never a run-time error.
#include "kernel/internal.h"
#include "kernel/stack_report.h"
#include "port/runtime/console.h"
#include "port/runtime/pstring.h"
#include "port/runtime/text.h"

namespace kernel {

std::int32_t StackBlockBytes(std::uint16_t stackSize, pc::StackRole role) {
  return std::int32_t(pc::StackAllocationBytes(stackSize, role));
}

namespace {

// The guard of a task without a stack of its own (the main task, a task whose stack has gone
// back): planted, never written, and every position passes, so that the check at a switch
// needs no test for a missing stack.
alignas(std::uintptr_t) std::uint8_t NoStackGuard[pc::StackGuardSize];

pc::Stack StackOf(const TaskRec& task) {
  pc::Stack stack;
  stack.counted = task.stackBlock;
  stack.countedBytes = task.stackBytes;
  stack.size = task.stackSize;
  stack.guard = task.stackGuard;
  return stack;
}

}  // namespace

bool AllocateTaskStack(TaskRec& task, std::uint16_t stackSize, pc::StackRole role) {
  const auto total = std::size_t(StackBlockBytes(stackSize, role));
  void* memory = KernelAllocate(total);
  if (memory == nullptr) return false;
  const pc::Stack stack = pc::AllocateStack(memory, stackSize, role);
  task.stackBlock = stack.counted;
  task.stackBytes = stack.countedBytes;
  task.stackSize = stackSize;
  const auto top = reinterpret_cast<std::uintptr_t>(pc::StackTop(stack));
  task.stackCheckSpan = top - 1 - (reinterpret_cast<std::uintptr_t>(stack.counted) + StackCheckLowest);
  task.stackGuard = stack.guard;
  return true;
}

void NoTaskStack(TaskRec& task) {
  pc::PlantStackGuard(NoStackGuard);
  task.stackBlock = nullptr;
  task.stackBytes = 0;
  task.stackSize = 0;
  task.stackCheckSpan = ~std::size_t(0);
  task.stackGuard = NoStackGuard;
}

// The task no longer has a stack of its own afterwards, so a switch made on its way out
// (TaskExit runs on the scheduler stack) is not checked against freed memory.
void ReleaseTaskStack(TaskRec& task) {
  if (task.stackSize == 0 || task.stackBlock == nullptr) return;
  const auto total = std::size_t(StackBlockBytes(task.stackSize));
  NoteStackDepth("task", task.number, StackOf(task));
  void* memory = pc::ReleaseStack(StackOf(task));
  NoTaskStack(task);
  KernelRelease(memory, total);
}

void* TaskStackTop(const TaskRec& task) { return task.stackBlock + StackCheckLowest + task.stackCheckSpan + 1; }

void ReportStackOverflow(TaskNo task) {
  rt::Sound(1000);
  rt::Delay(200);
  rt::NoSound();
  rt::PrintLn("Stack-Overflow!  Task: ", int(task), " - Task cancelled!");
}

}  // namespace kernel
