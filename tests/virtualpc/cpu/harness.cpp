/*
 * Keeps a table of tasks and switches the processor among them round robin. Spawn gives a task a
 * stack and a first frame that enters its body, with ExitRoutine as the way out. TimerPreempts and
 * Yield both move to one scheduler stack, where PickNext stores the outgoing position and leaves
 * the next one in switchPosition. The table and switchPosition have no lock, so switches are made
 * with IF clear. ResetTasks comes before Spawn, since it makes slot 0 the caller's own flow.
 */
#include "tests/virtualpc/cpu/harness.h"

#include <atomic>
#include <cstdlib>

#include "virtualpc/cpu/dos_busy.h"
#include "virtualpc/devices/ports.h"

namespace cputest {

namespace {

struct Task {
  pc::StackPos position = nullptr;
  unsigned char* block = nullptr;
  std::size_t bytes = 0;
  bool used = false;
  bool finished = false;
  int switchesInto = 0;
};

Task tasks[MaxTasks];
int current = 0;
int taskCount = 1;
pc::StackPos switchPosition = nullptr;
std::atomic<bool> preemption{false};
alignas(16) unsigned char schedulerStack[64 * 1024];
void* const schedulerTop = schedulerStack + sizeof schedulerStack;

int NextRunnable() {
  // The current task is tried last: with current 1 of 3 the order is 2, 0, 1.
  for (int step = 1; step <= taskCount; ++step) {
    const int candidate = (current + step) % taskCount;
    if (tasks[candidate].used && !tasks[candidate].finished) return candidate;
  }
  return current;
}

// Runs on the scheduler stack: the outgoing task's position is in switchPosition.
void PickNext() {
  tasks[current].position = switchPosition;
  current = NextRunnable();
  ++tasks[current].switchesInto;
  switchPosition = tasks[current].position;
}

void FinishCurrent() {
  tasks[current].finished = true;
  current = NextRunnable();
  ++tasks[current].switchesInto;
  pc::ResumePosition(tasks[current].position);
}

void ExitRoutine() {
  // A timer switch during FinishCurrent would run on the same scheduler stack and overwrite its
  // frames.
  pc::DisableInterrupts();
  pc::ContinueOnStack(schedulerTop, &FinishCurrent);
}

}  // namespace

void ResetTasks() {
  for (Task& t : tasks) t = Task{};
  tasks[0].used = true;
  current = 0;
  taskCount = 1;
}

int Spawn(void (*body)(std::uintptr_t), std::uintptr_t argument, std::size_t stackBytes) {
  const int n = taskCount++;
  Task& t = tasks[n];
  t.bytes = stackBytes;
  t.block = static_cast<unsigned char*>(std::aligned_alloc(16, stackBytes));
  pc::RegisterStack(t.block, stackBytes);
  t.position = pc::BuildInitialFrame(t.block + stackBytes, body, argument, &ExitRoutine);
  // Set last, because NextRunnable skips the slot until then, though taskCount already covers it.
  t.used = true;
  return n;
}

int CurrentTask() { return current; }
bool TaskFinished(int task) { return tasks[task].finished; }
int SwitchesInto(int task) { return tasks[task].switchesInto; }

// The kernel's own safety rules, in small: no switch while another interrupt is in
// service or DOS is marked busy (which the processor does for interrupts taken where a
// switch would break the host libraries).
bool SwitchAllowed() {
  pc::OutPort(0x20, 0x0B);
  const bool inService = pc::InPort(0x20) != 0;
  pc::OutPort(0x20, 0x0A);
  return !inService && *pc::DosBusyByte == 0;
}

void TimerPreempts(pc::Registers&) {
  // The EOI comes first: with IRQ 0 still in service SwitchAllowed would refuse, and the next task
  // would get no timer interrupts.
  pc::OutPort(0x20, 0x20);
  if (preemption.load() && SwitchAllowed()) {
    pc::SwitchStacks(&switchPosition, schedulerTop, &PickNext);
  }
}

void SetPreemption(bool on) { preemption.store(on); }

void Yield() {
  // Kept on this task's stack, so its own IF comes back when it is next switched in.
  const pc::Word flags = pc::SaveFlags();
  pc::DisableInterrupts();
  pc::SwitchStacks(&switchPosition, schedulerTop, &PickNext);
  pc::RestoreFlags(flags);
}

bool OnAnyTaskStack(const void* address) {
  const auto* a = static_cast<const unsigned char*>(address);
  for (int i = 1; i < taskCount; ++i) {
    if (tasks[i].block != nullptr && a >= tasks[i].block && a < tasks[i].block + tasks[i].bytes) {
      return true;
    }
  }
  return false;
}

}  // namespace cputest
