// A minimal dispatcher for the processor's tests: tasks on host-allocated stacks, switched
// round robin by the timer interrupt (or by Yield), the way the kernel will switch them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "port/machine/cpu.h"
#include "port/machine/stack.h"

namespace cputest {

constexpr int MaxTasks = 16;

// Task 0 is the test's own flow on the thread's stack; Spawn adds the others.
void ResetTasks();
int Spawn(void (*body)(std::uintptr_t), std::uintptr_t argument, std::size_t stackBytes = 64 * 1024);
int CurrentTask();
bool TaskFinished(int task);
int SwitchesInto(int task);

// The IRQ 0 handler that preempts: acknowledges the 8259, then switches round robin when
// preemption is on and no other interrupt is in service and DOS is not marked busy.
void TimerPreempts(pc::Registers& r);
void SetPreemption(bool on);
// A voluntary switch to the next task.
void Yield();

// True when the address lies in one of the spawned tasks' stack blocks.
bool OnAnyTaskStack(const void* address);

}  // namespace cputest
