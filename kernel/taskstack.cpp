// Task stacks on the host, and the overrun test made at every switch.
//
// The sizes callers pass are what a task needs on the original machine. Every stack the
// kernel allocates is laid out as:
//
//   [ overrun room ][ guard region, pc::StackGuardSize ][ counted block: size + pc::StackReserve() ]
//
// The reserve holds the host's signal frames and larger host frames. The counted block is
// what the stack check, the free-stack count and the status report measure; the guard's
// canary below it catches an overrun that the saved position alone would miss. The
// overrun room below the guard is where an overrun's frames land until the switch that
// catches it, so they do not reach the heap block below the stack. The
// "largest free block big enough" tests ask for the whole allocation, so a full heap gives
// the documented failure result and never a run-time error.
#include "kernel/internal.h"
#include "port/console.h"
#include "port/pstring.h"
#include "port/text.h"

namespace kernel {

namespace {

// On the original machine the check applies only while the saved SS is the stack block's
// segment, i.e. within 64 KiB of it; beyond that the task runs on another stack (the
// scheduler stack on its way out) and is not checked.
constexpr std::uintptr_t SegmentSpan = 0x10000;

// The lowest address a saved position may have and still count as inside the block.
constexpr std::uintptr_t LowestSafeOffset = 20;

}  // namespace

std::size_t HostStackBytes(std::uint16_t stackSize) {
  return std::size_t(stackSize) + pc::StackReserve();
}

namespace {

std::size_t BelowCountedBlock() { return pc::StackOverrunRoom() + pc::StackGuardSize; }

}  // namespace

std::int32_t HostStackAllocation(std::uint16_t stackSize) {
  return std::int32_t(HostStackBytes(stackSize) + BelowCountedBlock());
}

// Zero-filled, because the status report measures stack use by the zeros left at the
// bottom of the block.
bool AllocateTaskStack(TaskRec& task, std::uint16_t stackSize) {
  std::size_t total = std::size_t(HostStackAllocation(stackSize));
  auto* base = static_cast<std::uint8_t*>(KernelAllocate(total));
  if (base == nullptr) return false;
  pc::RegisterStack(base, total);
  rt::BlockFill(base, total, 0);
  task.stackBlock = base + BelowCountedBlock();
  pc::PlantStackGuard(task.stackBlock - pc::StackGuardSize);
  task.stackBytes = HostStackBytes(stackSize);
  task.stackSize = stackSize;
  return true;
}

// The task no longer has a stack of its own afterwards, so a switch made on its way out
// (TaskExit runs on the scheduler stack) is not checked against freed memory.
void ReleaseTaskStack(TaskRec& task) {
  if (task.stackSize == 0 || task.stackBlock == nullptr) return;
  std::uint8_t* base = task.stackBlock - BelowCountedBlock();
  std::size_t total = task.stackBytes + BelowCountedBlock();
  task.stackBlock = nullptr;
  task.stackBytes = 0;
  task.stackSize = 0;
  pc::UnregisterStack(base);
  KernelRelease(base, total);
}

void* TaskStackTop(const TaskRec& task) { return task.stackBlock + task.stackBytes; }

bool StackOverrun(const TaskRec& task, pc::StackPos saved) {
  if (task.stackSize == 0 || task.stackBlock == nullptr) return false;
  if (!pc::StackGuardIntact(task.stackBlock - pc::StackGuardSize)) return true;
  auto pos = reinterpret_cast<std::uintptr_t>(saved);
  auto bottom = reinterpret_cast<std::uintptr_t>(task.stackBlock);
  std::uintptr_t top = bottom + task.stackBytes;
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
