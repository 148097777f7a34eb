// State and services shared by the processor's own files (not for users of the CPU).
#pragma once

#include <atomic>
#include <cstddef>
#include <csignal>
#include <cstdint>

#include "virtualpc/cpu/interrupt_hardware.h"
#include "port/machine/cpu.h"

extern "C" {
// Host signal frames below the current point of the running task; counted by the signal
// entry stub and carried with the task across switches.
extern int oxbow_signal_nesting;
// The running task's counted block (0 and 0 for a stack the platform did not lay out):
// while the stack pointer lies in it, the interrupt entry and the switch put their frames
// below it, in the stack's reserve.
extern std::uintptr_t oxbow_stack_low;
extern std::uintptr_t oxbow_stack_high;
}

namespace pc::core {

// The per-task part of the processor while a task runs; saved on a task's stack by the
// switch and put back when it resumes.
// interruptFlag, the virtual IF, is declared in cpu.h.
extern int interruptDepth;              // hardware interrupt handlers in progress
// Inside an interruptible host wait. The interrupt entry (switch.S) writes it under its own
// name as it returns into a wait.
extern std::atomic<bool> markedWait asm("oxbow_marked_wait");
// Where the task's own code was while the platform works on its behalf on its stack (an
// interrupt in progress, a halt, a wait); nullptr while it is not. The interrupt entry
// (switch.S) writes it under its own name.
extern void* ownStackPointer asm("oxbow_own_stack_pointer");

// Only the CPU thread and the signal handlers running on it read the virtual IF and the
// marked-wait flag, and a handler sees the thread's own stores in program order. So a
// plain store held in place by a compiler barrier is enough; the locked exchange of a
// sequentially consistent store would cost more than the rest of a voluntary switch.
inline void SetInterruptFlag(int value) {
  interruptFlag.store(value, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}
inline void SetMarkedWait(bool value) {
  markedWait.store(value, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// The snapshot of that state in a stack position (see switch.S for the frame).
struct TaskCpuState {
  int interruptFlag;
  int signalNesting;
  int interruptDepth;
  int markedWait;
  int savedErrno;
  unsigned int uncaughtExceptions;
  void* caughtExceptions;
  const void* sanitizerFakeStack;
  std::uintptr_t stackLow;
  std::uintptr_t stackHigh;
  void* ownStackPointer;
};
static_assert(sizeof(TaskCpuState) <= 64, "the switch frame keeps 64 bytes for it");
static_assert(offsetof(TaskCpuState, ownStackPointer) == 56, "the offset switch.S uses");
TaskCpuState FreshTaskState(std::uintptr_t stackLow, std::uintptr_t stackHigh);

// The switch frame behind a stack position (switch.S).
struct SwitchFrame {
  TaskCpuState state;
  std::uint32_t mxcsr;
  std::uint16_t fpuControl;
  std::uint16_t padding;
  std::uintptr_t r15, r14, r13, r12, rbx, rbp;
  void* flowStackPointer;  // where the stopped flow's return address lies
};
static_assert(sizeof(SwitchFrame) == 128, "the layout switch.S uses");
static_assert(offsetof(SwitchFrame, flowStackPointer) == 120, "the offset switch.S uses");

// The registered interrupt controller and clock (interrupt_hardware.cpp). The INTR test
// is inline: it runs at every sti.
extern const InterruptLines* controllerLines;
inline bool InterruptPending() { return controllerLines->Pending(); }
int AcknowledgeInterrupt();
void ControllerPowerOn();
void ClockPowerOn(bool deterministic, int threadId, int signalNumber);
void ClockPowerOff();
void ClockTimerSignal(int overruns);
void ClockRaiseTick();

// The run time's ways out (run_time_hooks.cpp); a fatal error when none is installed.
[[noreturn]] void HaltProgram(int exitCode);
[[noreturn]] void RaiseRunTimeError(int code);
bool ProgramEnding();

// Deliver every deliverable IRQ while IF is set. hostSignalsBlocked: called from the
// signal handler, whose mask still holds the CPU's signals (unblocked before the first
// handler runs). raiseDosBusy: keep the DOS busy byte raised around each handler.
void DeliverInterrupts(bool hostSignalsBlocked, bool raiseDosBusy);
// Run fn for the task's code: below the task's counted block (in the stack's reserve) when
// the stack pointer is in it, with the caller's stack pointer as the task's own meanwhile.
// The platform's frames, and the interrupts taken inside, then never touch the block.
void RunBelowCountedBlock(void (*fn)());
// Take pending interrupts here as if the INTR signal had arrived at this instruction.
void TakeInterruptsHere();
// The INTR line from another thread (or this one): the CPU looks at the 8259 soon.
void KickCpu();
// Plain task code with IF set and a halt requested: end the program now.
void CheckHaltRequest();

// Every entry of the vector table an IRET again (vectors.cpp).
void ResetVectorTable();

// Power-on and power-off of the interrupt machinery (interrupts.cpp).
void InterruptsPowerOn(bool deterministicTimer);
void InterruptsPowerOff();
bool OnCpuThread();
bool Deterministic();
// Record a halt request and pull INTR so that a CPU in a busy loop notices it.
void RequestHaltAtSafePoint(int exitCode, const char* message);
const sigset_t& CpuSignals();

// The CPU's signals held blocked while a wait is set up and ended. `open` is the thread's
// mask with them let through, for the one call that waits (sigsuspend, ppoll): a signal
// sent before that call stays pending and ends it at once instead of being lost.
struct CpuSignalsHeld {
  CpuSignalsHeld();
  ~CpuSignalsHeld();
  CpuSignalsHeld(const CpuSignalsHeld&) = delete;
  CpuSignalsHeld& operator=(const CpuSignalsHeld&) = delete;
  sigset_t original;
  sigset_t open;
};

// Fill the lazily bound call slots of the loaded host libraries now, before any task runs
// (prebind.cpp): no first call of theirs runs the dynamic linker's resolver on a task stack.
// The first power-on does it; later ones find it done.
void BindHostLibraries();

// Per-thread caches of the C library's and C++ runtime's state (stack.cpp).
void CacheThreadState();
void RegisterThreadStack();
// RegisterStack with the low end of the stack's counted block (a stack the platform laid
// out) and whether valgrind is to be told (not for a thread's own stack, which it knows).
void RegisterStack(void* bottom, std::size_t bytes, const void* countedLow, bool tellValgrind);

}  // namespace pc::core
