// The per-task part of a stack switch, new stack frames, the stack reserve and guards.
// The register part of the switch is in switch.S.
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "virtualpc/cpu/core.h"
#include "port/machine/stack.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define OXBOW_VALGRIND 1
#endif

#if defined(OXBOW_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" {
void* __cxa_get_globals() noexcept;
void oxbow_TaskTrampoline();
extern std::uint64_t oxbow_xsave_bytes;
extern std::uint32_t oxbow_xsave_mask;
}

namespace pc {

namespace {

// The C++ runtime's per-thread exception state, as libstdc++ lays it out.
struct ExceptionGlobals {
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
};

// The CPU thread's errno and exception globals, looked up once: the switch runs inside
// signal handlers, where the lookups themselves are not welcome.
ExceptionGlobals* exceptionGlobals = nullptr;
int* errnoLocation = nullptr;

ExceptionGlobals& Exceptions() {
  if (exceptionGlobals == nullptr) {
    exceptionGlobals = static_cast<ExceptionGlobals*>(__cxa_get_globals());
  }
  return *exceptionGlobals;
}

int& Errno() {
  if (errnoLocation == nullptr) errnoLocation = &errno;
  return *errnoLocation;
}

// An exception escaping a task procedure ends the program as run-time error 217.
constexpr int UnhandledExceptionError = 217;

constexpr std::uint32_t DefaultMxcsr = 0x1F80;
constexpr std::uint16_t DefaultFpuControl = 0x037F;

// Stack blocks the platform has been told about (for sanitizer fiber switches).
struct KnownStack {
  std::uintptr_t bottom;
  std::size_t bytes;
  std::uintptr_t countedLow;  // 0 unless the platform laid the stack out (AllocateStack)
  unsigned valgrindId;        // the stack's number for valgrind, while it is registered
};
constexpr int MaxKnownStacks = 256;
KnownStack knownStacks[MaxKnownStacks];
std::atomic<int> knownStackCount{0};

[[maybe_unused]] KnownStack StackHolding(const void* address) {
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  const int count = knownStackCount.load();
  for (int i = 0; i < count; ++i) {
    const KnownStack& s = knownStacks[i];
    if (s.bytes != 0 && a > s.bottom && a <= s.bottom + s.bytes) return s;
  }
  // An unknown stack: claim a modest region below the address.
  constexpr std::size_t Assumed = 64 * 1024;
  return {a - Assumed, Assumed, 0, 0};
}

std::size_t reserveBytes = 0;
std::size_t overrunRoomBytes = 0;

// What one interrupt level costs the interrupted stack: the interrupted code's red zone and
// the slot of its rip, the entry's words, flags and general registers, its floating-point
// area with its alignment (FXSAVE: 512 bytes, 16-aligned; XSAVE in a build with AVX,
// 64-aligned), and the frames of the delivery down to a switch (the entry's call, the
// vector's handler and what it calls, the dispatcher's entry, the 128-byte switch frame and
// what the switch calls): 290-360 bytes measured at -O2 (the clock, the keyboard, the UART),
// kept at 768 for handlers with larger frames.
constexpr std::size_t RedZoneAndResumeSlot = 128 + 8 + 16;
constexpr std::size_t EntryRegisters = 16 + 8 + 15 * 8;
// The frames already below the counted block when a level starts there: a halt's or a
// wait's (330 bytes measured at -O2, the halt's two signal sets and sigsuspend's), or a
// resumed switch frame and the resume's call (176). An unoptimised or instrumented build's
// frames are about twice as large, as its counted blocks are (stack_block.cpp); the
// address sanitizer's put a redzone around every local and are larger still (4248 bytes
// deepest use in the serial flood at 115200 baud, the UART's delivery the deepest path,
// where 2 x the release's sizes kept 3328: the idle task's guard was overwritten).
#if defined(OXBOW_ADDRESS_SANITIZER)
constexpr std::size_t FrameScale = 4;
#elif defined(__OPTIMIZE__) && !defined(OXBOW_SANITIZED)
constexpr std::size_t FrameScale = 1;
#else
constexpr std::size_t FrameScale = 2;
#endif
constexpr std::size_t DeliveryFrames = FrameScale * 768;
constexpr std::size_t FramesBeforeLevel = FrameScale * 384;

std::size_t InterruptLevelBytes() {
  const std::size_t alignment = oxbow_xsave_mask == 0 ? 16 : 64;
  return RedZoneAndResumeSlot + EntryRegisters + std::size_t(oxbow_xsave_bytes) + alignment + DeliveryFrames;
}

// One level at a time (a signal arriving while a level is in progress in the reserve is
// deferred, see interrupts.cpp) on the frames that were there when it started: 1976 bytes,
// 2048 rounded, in an optimised baseline build (3328 unoptimised, 2560 with AVX). Nothing
// else lands there: the programs bind their host calls at load time and the host libraries'
// lazy calls are bound at power-on (prebind.cpp), so the dynamic linker's resolver never
// runs on a task stack; every host signal handler runs on the alternate signal stack. The
// soak measures the deepest use (pc::DeepestReserveUse) and checks it against this.
std::size_t ComputeStackReserve() {
  const std::size_t bytes = InterruptLevelBytes() + FramesBeforeLevel;
  return (bytes + 255) & ~std::size_t(255);
}

// One interrupt level and 2 KiB of the task's own frames since its last switch.
std::size_t ComputeOverrunRoom() {
  const std::size_t bytes = InterruptLevelBytes() + 2048;
  return (bytes + 255) & ~std::size_t(255);
}

}  // namespace

namespace core {

TaskCpuState FreshTaskState(std::uintptr_t stackLow, std::uintptr_t stackHigh) {
  return TaskCpuState{1, 0, 0, 0, 0, 0, nullptr, nullptr, stackLow, stackHigh, nullptr};
}

void* ownStackPointer asm("oxbow_own_stack_pointer") = nullptr;

void CacheThreadState() {
  exceptionGlobals = static_cast<ExceptionGlobals*>(__cxa_get_globals());
  errnoLocation = &errno;
  if (reserveBytes == 0) reserveBytes = ComputeStackReserve();
  if (overrunRoomBytes == 0) overrunRoomBytes = ComputeOverrunRoom();
}

void RegisterThreadStack() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
  void* bottom = nullptr;
  std::size_t bytes = 0;
  if (pthread_attr_getstack(&attributes, &bottom, &bytes) == 0) RegisterStack(bottom, bytes, nullptr, false);
  pthread_attr_destroy(&attributes);
}

}  // namespace core

extern "C" {

void oxbow_LeaveStackFor(core::TaskCpuState* state, void* target);

std::uintptr_t oxbow_stack_low = 0;
std::uintptr_t oxbow_stack_high = 0;

void oxbow_SaveTaskState(core::TaskCpuState* state, [[maybe_unused]] void* target) {
  state->interruptFlag = core::interruptFlag.load();
  state->signalNesting = oxbow_signal_nesting;
  state->interruptDepth = core::interruptDepth;
  state->markedWait = core::markedWait.load() ? 1 : 0;
  state->savedErrno = Errno();
  ExceptionGlobals& exceptions = Exceptions();
  state->caughtExceptions = exceptions.caughtExceptions;
  state->uncaughtExceptions = exceptions.uncaughtExceptions;
  state->sanitizerFakeStack = nullptr;
  state->stackLow = oxbow_stack_low;
  state->stackHigh = oxbow_stack_high;
  state->ownStackPointer = core::ownStackPointer;
#if defined(OXBOW_ADDRESS_SANITIZER)
  if (target != nullptr) oxbow_LeaveStackFor(state, target);
#endif
}

// A direct switch (switch.S): the state saved, then the virtual IF clear while the choice
// is made on this stack; the sanitizer hears of the target once it is chosen.
void oxbow_SaveTaskStateDirect(core::TaskCpuState* state) {
  oxbow_SaveTaskState(state, nullptr);
  core::SetInterruptFlag(0);
}

void oxbow_LeaveStackFor([[maybe_unused]] core::TaskCpuState* state, [[maybe_unused]] void* target) {
#if defined(OXBOW_ADDRESS_SANITIZER)
  const KnownStack next = StackHolding(target);
  __sanitizer_start_switch_fiber(const_cast<void**>(&state->sanitizerFakeStack),
                                 reinterpret_cast<void*>(next.bottom), next.bytes);
#endif
}

// A stack position is being resumed: the task's own state comes back, IF last, so that
// an interrupt arriving meanwhile finds interrupts off and waits. The resume runs on the
// switch frame, below the task's counted block: until its last instructions it is marked
// as a level in progress (the own stack pointer set, as an interrupt entry sets it), so
// that a signal arriving once IF is set is deferred instead of starting a second level on
// these frames, whose switch would find the task's stack pointer outside its block. The
// own stack pointer to put back is returned: oxbow_ResumeHere stores it in its tail, where
// signals are deferred too (InEntryCode).
void* oxbow_RestoreTaskState(const core::TaskCpuState* state) {
#if defined(OXBOW_ADDRESS_SANITIZER)
  __sanitizer_finish_switch_fiber(const_cast<void*>(state->sanitizerFakeStack), nullptr, nullptr);
#endif
  core::SetInterruptFlag(0);
  oxbow_signal_nesting = state->signalNesting;
  core::interruptDepth = state->interruptDepth;
  core::SetMarkedWait(state->markedWait != 0);
  Errno() = state->savedErrno;
  ExceptionGlobals& exceptions = Exceptions();
  exceptions.caughtExceptions = state->caughtExceptions;
  exceptions.uncaughtExceptions = state->uncaughtExceptions;
  oxbow_stack_low = state->stackLow;
  oxbow_stack_high = state->stackHigh;
  void* const own = state->ownStackPointer;
  // An IRQ that came up while this task was away is taken as soon as it may be, and a
  // halt requested meanwhile is made here, as at a sti. It is taken as at the resumed flow's
  // own point: a switch made by the handler checks the task's stack where its code was.
  core::ownStackPointer = own != nullptr ? own : reinterpret_cast<const core::SwitchFrame*>(state)->flowStackPointer;
  core::SetInterruptFlag(state->interruptFlag);
  if (state->interruptFlag == 1 && state->markedWait == 0) {
    if (core::InterruptPending()) core::DeliverInterrupts(false, false);
    core::CheckHaltRequest();
  }
  return own;
}

void oxbow_ArriveOnStack() {
#if defined(OXBOW_ADDRESS_SANITIZER)
  __sanitizer_finish_switch_fiber(nullptr, nullptr, nullptr);
#endif
}

void oxbow_LeaveStack([[maybe_unused]] void* target) {
#if defined(OXBOW_ADDRESS_SANITIZER)
  const KnownStack next = StackHolding(target);
  __sanitizer_start_switch_fiber(nullptr, reinterpret_cast<void*>(next.bottom), next.bytes);
#endif
}

void oxbow_RunTask(void (*entry)(std::uintptr_t), std::uintptr_t argument) {
  try {
    entry(argument);
  } catch (...) {
    core::RaiseRunTimeError(UnhandledExceptionError);
  }
}

}  // extern "C"

namespace {

// The counted block whose end is stackTop, if the platform laid that stack out.
std::uintptr_t CountedLowEndingAt(std::uintptr_t top) {
  const int count = knownStackCount.load();
  for (int i = 0; i < count; ++i) {
    const KnownStack& s = knownStacks[i];
    if (s.bytes != 0 && s.countedLow != 0 && top > s.countedLow && top <= s.bottom + s.bytes) {
      return s.countedLow;
    }
  }
  return 0;
}

}  // namespace

// The trampoline's slot at the top, and the switch frame below the counted block where
// there is one (see switch.S), so that the task's first frames are its own.
StackPos BuildInitialFrame(void* stackTop, void (*entry)(std::uintptr_t), std::uintptr_t argument,
                           void (*exitRoutine)()) {
  const auto top = reinterpret_cast<std::uintptr_t>(stackTop) & ~std::uintptr_t(15);
  auto* p = reinterpret_cast<std::uintptr_t*>(top);
  *--p = 0;  // the trampoline's return address: nothing called it
  *--p = 0;  // keeps the trampoline's calls 16-byte aligned
  *--p = reinterpret_cast<std::uintptr_t>(&oxbow_TaskTrampoline);
  const std::uintptr_t low = CountedLowEndingAt(reinterpret_cast<std::uintptr_t>(stackTop));
  const std::uintptr_t high = low != 0 ? reinterpret_cast<std::uintptr_t>(stackTop) : 0;
  const std::uintptr_t frameTop = (low != 0 ? low : reinterpret_cast<std::uintptr_t>(p)) & ~std::uintptr_t(15);
  auto* frame = reinterpret_cast<core::SwitchFrame*>(frameTop - sizeof(core::SwitchFrame));
  frame->state = core::FreshTaskState(low, high);
  frame->mxcsr = DefaultMxcsr;
  frame->fpuControl = DefaultFpuControl;
  frame->padding = 0;
  frame->r15 = 0;
  frame->r14 = reinterpret_cast<std::uintptr_t>(exitRoutine);
  frame->r13 = argument;
  frame->r12 = reinterpret_cast<std::uintptr_t>(entry);
  frame->rbx = 0;
  frame->rbp = 0;
  frame->flowStackPointer = p;
  return frame;
}

void* OwnStackPointer(StackPos position) {
  const auto* frame = static_cast<const core::SwitchFrame*>(position);
  return frame->state.ownStackPointer != nullptr ? frame->state.ownStackPointer : frame->flowStackPointer;
}

std::size_t StackReserve() {
  if (reserveBytes == 0) reserveBytes = ComputeStackReserve();
  return reserveBytes;
}

std::size_t StackOverrunRoom() {
  if (overrunRoomBytes == 0) overrunRoomBytes = ComputeOverrunRoom();
  return overrunRoomBytes;
}

// The declared sizes were written for 16-bit code; an optimised x86-64 build's frames take
// about three times as much (popdemo's status task, 300 bytes declared, reaches about 510
// in the run time's text output, its hotkey task, 100 declared, about 105): the counted
// block is three times the declared size, and "Stack free" is scaled back to the declared
// size (the kernel's status report): 129 and 65 there, beside the real PC's 54 and 33. An
// unoptimised or sanitizer-instrumented build's frames are about twice as large again, so
// there the block is twice the release's and a kilobyte more: such a build runs every
// program as the release does. (Two times the declared size and a kilobyte was less than
// the release's block from 1024 bytes up: a 3000-byte worker of the soak overran it under
// clang's address and undefined-behaviour sanitizers together.)
std::size_t StackCountedBytes(std::size_t size, StackRole) {
#if defined(__OPTIMIZE__) && !defined(OXBOW_SANITIZED)
  return 3 * size;
#else
  return 6 * size + 1024;
#endif
}

// The trampoline's slot and padding (24 bytes with alignment), the run time's frame around
// the task procedure and its return address: 48 bytes at -O2, with room for unoptimised builds.
std::size_t StackStartFrameBytes() { return 64; }

void* OwnStackPointerHere() {
  return core::ownStackPointer != nullptr ? core::ownStackPointer : CurrentStackPointer();
}

__attribute__((noinline)) void* CurrentStackPointer() {
  void* sp;
  asm volatile("movq %%rsp, %0" : "=r"(sp));
  return sp;
}

namespace {

// A stack block that is given back may still carry the sanitizer's marks of frames that
// never returned (a task killed while blocked): clear them, or the next user of the memory
// is reported for touching a dead frame.
void ForgetFrames([[maybe_unused]] void* bottom, [[maybe_unused]] std::size_t bytes) {
#if defined(OXBOW_ADDRESS_SANITIZER)
  __asan_unpoison_memory_region(bottom, bytes);
#endif
}

}  // namespace

namespace {

// valgrind follows a switch onto a stack it has been told about, instead of taking it for
// a huge frame of the stack it left (its memcheck then reports every access as invalid).
unsigned TellValgrind([[maybe_unused]] void* bottom, [[maybe_unused]] std::size_t bytes) {
#if defined(OXBOW_VALGRIND)
  auto* start = static_cast<char*>(bottom);
  return VALGRIND_STACK_REGISTER(start, start + bytes);
#else
  return 0;
#endif
}

void ForgetForValgrind([[maybe_unused]] unsigned id) {
#if defined(OXBOW_VALGRIND)
  if (id != 0) VALGRIND_STACK_DEREGISTER(id);
#endif
}

}  // namespace

namespace {

// The deepest any reserve of a stack already given back was used.
std::size_t deepestReleasedReserveUse = 0;

// A laid-out stack starts zero-filled, so the lowest written word of its reserve shows how
// deep the platform's frames went. Read whatever is there, sanitizer marks included.
__attribute__((no_sanitize_address)) std::size_t ReserveUse(const KnownStack& s) {
  if (s.bytes == 0 || s.countedLow == 0) return 0;
  const std::uintptr_t low = s.countedLow - StackReserve();
  for (std::uintptr_t a = low; a < s.countedLow; a += sizeof(std::uint64_t)) {
    if (*reinterpret_cast<const std::uint64_t*>(a) != 0) return s.countedLow - a;
  }
  return 0;
}

}  // namespace

std::size_t DeepestReserveUse() {
  std::size_t deepest = deepestReleasedReserveUse;
  const int count = knownStackCount.load();
  for (int i = 0; i < count; ++i) {
    const std::size_t use = ReserveUse(knownStacks[i]);
    if (use > deepest) deepest = use;
  }
  return deepest;
}

namespace core {

void RegisterStack(void* bottom, std::size_t bytes, const void* countedLow, bool tellValgrind) {
  KnownStack entry{reinterpret_cast<std::uintptr_t>(bottom), bytes,
                   reinterpret_cast<std::uintptr_t>(countedLow), 0};
  if (tellValgrind) entry.valgrindId = TellValgrind(bottom, bytes);
  const int count = knownStackCount.load();
  for (int i = 0; i < count; ++i) {
    if (knownStacks[i].bytes == 0 || knownStacks[i].bottom == entry.bottom) {
      if (knownStacks[i].bytes != 0) ForgetForValgrind(knownStacks[i].valgrindId);
      knownStacks[i] = entry;
      return;
    }
  }
  if (count < MaxKnownStacks) {
    knownStacks[count] = entry;
    knownStackCount.store(count + 1);
  }
}

}  // namespace core

void RegisterStack(void* bottom, std::size_t bytes, const void* countedLow) {
  core::RegisterStack(bottom, bytes, countedLow, true);
}

void UnregisterStack(void* bottom) {
  const auto b = reinterpret_cast<std::uintptr_t>(bottom);
  const int count = knownStackCount.load();
  for (int i = 0; i < count; ++i) {
    if (knownStacks[i].bottom == b && knownStacks[i].bytes != 0) {
      const std::size_t use = ReserveUse(knownStacks[i]);
      if (use > deepestReleasedReserveUse) deepestReleasedReserveUse = use;
      ForgetFrames(bottom, knownStacks[i].bytes);
      ForgetForValgrind(knownStacks[i].valgrindId);
      knownStacks[i].bytes = 0;
    }
  }
}

}  // namespace pc
