// Hardware interrupt delivery: the virtual IF, the INTR signal and where it may be taken.
//
// A device sets its request in the 8259 and pulls INTR: one real-time signal to the CPU
// thread. The handler decides by the interrupted instruction whether the interrupt can be
// taken there. Only Oxbow's own code (and the marked interruptible waits) may be
// interrupted by a handler that might switch tasks; the host libraries are not reentrant,
// so an interrupt arriving in them stays pending and a one-shot retry timer pulls INTR
// again shortly after. See docs/interrupts.md for the whole path and its rules.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>

#include <pthread.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define OXBOW_VALGRIND 1
#endif

#include "virtualpc/cpu/core.h"
#include "port/machine/cpu.h"
#include "virtualpc/cpu/diagnostics.h"
#include "virtualpc/cpu/dos_busy.h"
#include "virtualpc/cpu/input_wait.h"
#include "virtualpc/cpu/power.h"
#include "port/machine/stack.h"

extern "C" {
__attribute__((visibility("hidden"))) int oxbow_signal_nesting = 0;
void oxbow_SignalEntry(int, siginfo_t*, void*);
extern const char oxbow_SignalEntryEnd[];
void oxbow_InterruptEntry();
extern const char oxbow_InterruptEntryEnd[];
extern const char oxbow_ResumeTail[];
extern const char oxbow_ResumeTailEnd[];
void oxbow_CallBelowBlock(void (*fn)());
// What the interrupt entry saves of the floating-point state. An interrupt is taken only in
// Oxbow's own code or in a marked wait (a system call's wrapper, whose callers hold no
// vector register across the call, as the calling convention has every one caller-saved).
// Oxbow's code is all built with the same flags, so this file's own tell what any of it
// may hold: a build for the x86-64 baseline uses x87, MXCSR and the low 128 bits of
// XMM0-15, exactly FXSAVE's 512 bytes (mask 0). A build with AVX (or AVX-512) gets an
// XSAVE area of those components instead, in the standard format. Host library code may
// use wider registers, but an interrupt never lands in it with anything live there.
#if defined(__AVX512F__)
__attribute__((visibility("hidden"))) std::uint32_t oxbow_xsave_mask = 0xE7;
__attribute__((visibility("hidden"))) std::uint64_t oxbow_xsave_bytes = 2688;
#elif defined(__AVX__)
__attribute__((visibility("hidden"))) std::uint32_t oxbow_xsave_mask = 0x7;
__attribute__((visibility("hidden"))) std::uint64_t oxbow_xsave_bytes = 576 + 256;
#else
__attribute__((visibility("hidden"))) std::uint32_t oxbow_xsave_mask = 0;
__attribute__((visibility("hidden"))) std::uint64_t oxbow_xsave_bytes = 512;
#endif
extern const char __executable_start[];
extern const char etext[];
}

namespace pc {

namespace {
Byte privateBusyByte = 0;
}  // namespace
Byte* DosBusyByte = &privateBusyByte;

namespace core {

std::atomic<int> interruptFlag{1};
int interruptDepth = 0;
std::atomic<bool> markedWait asm("oxbow_marked_wait"){false};
static_assert(sizeof(std::atomic<bool>) == 1, "the byte switch.S writes");

namespace {

// A retry is a second chance for an interrupt that found the CPU in host code. 50 us lets
// most host calls finish; shorter retries cost more than they gain.
constexpr long RetryNanoseconds = 50'000;
// A host call longer than this gets its interrupt taken in place (with DOS marked busy),
// so a slow call does not hold the clock back indefinitely.
constexpr std::int64_t TakeInPlaceNanoseconds = 500'000;
constexpr int RetryTag = 0x52455452;

std::atomic<pid_t> cpuThreadId{0};
pid_t processId = 0;
thread_local bool isCpuThread = false;
int intrSignalNumber = 0;
int timerSignalNumber = 0;
sigset_t cpuSignals;

std::atomic<bool> kickOutstanding{false};
timer_t retryTimer;
bool haveRetryTimer = false;
std::atomic<bool> retryArmed{false};
std::int64_t deferredSince = 0;  // when the oldest pending deferral began, 0 when none

std::atomic<std::uint64_t> deliveredCount{0};
std::atomic<std::uint64_t> deferredCount{0};
std::atomic<std::uint64_t> inPlaceCount{0};
std::atomic<std::uint64_t> nestedCount{0};

std::atomic<bool> haltRequested{false};
// Set by the first request of a run and kept until the next power-on: one halt per run.
std::atomic<bool> haltClaimed{false};
std::atomic<int> haltExitCode{0};
std::atomic<const char*> haltMessage{nullptr};
bool deterministic = false;

std::int64_t MonotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool Within(std::uintptr_t ip, const void* start, const void* end) {
  return ip >= reinterpret_cast<std::uintptr_t>(start) && ip < reinterpret_cast<std::uintptr_t>(end);
}

// The two hand-made entries are never interrupted in place: the signal stub's nesting count
// does not describe the frame while it runs, and the interrupt entry's last instructions
// have the interrupted rip in the one slot a second redirect would write. Nor is a resume's
// tail, which runs on the switch frame below the task's counted block with the own stack
// pointer already put back: a level started there would pile up on that frame, and a
// switch it made would find the task's stack pointer outside its block.
bool InEntryCode(std::uintptr_t ip) {
  return Within(ip, reinterpret_cast<const void*>(&oxbow_SignalEntry), oxbow_SignalEntryEnd) ||
         Within(ip, reinterpret_cast<const void*>(&oxbow_InterruptEntry), oxbow_InterruptEntryEnd) ||
         Within(ip, oxbow_ResumeTail, oxbow_ResumeTailEnd);
}

// Oxbow's code is the executable's own text, less the entries.
bool InOxbowCode(std::uintptr_t ip) {
  return !InEntryCode(ip) && Within(ip, __executable_start, etext);
}

void UnblockCpuSignals() { pthread_sigmask(SIG_UNBLOCK, &cpuSignals, nullptr); }

void OpenCpuSignals(ucontext_t* context) {
  // The interrupted code may have had them blocked (the halt's sigsuspend): the entry and
  // any task it switches to must hear INTR.
  sigdelset(&context->uc_sigmask, intrSignalNumber);
  sigdelset(&context->uc_sigmask, timerSignalNumber);
}

void ArmRetry() {
  if (!haveRetryTimer || retryArmed.exchange(true)) return;
  itimerspec once{};
  once.it_value.tv_nsec = RetryNanoseconds;
  timer_settime(retryTimer, 0, &once, nullptr);
}

void RunIrqHandler(int irq, bool raiseDosBusy) {
  deferredSince = 0;  // whatever was held back has now been served
  Byte* busy = DosBusyByte;
  if (raiseDosBusy) ++*busy;
  ++interruptDepth;
  deliveredCount.fetch_add(1, std::memory_order_relaxed);
  Registers r;
  r.flags = InterruptFlag;
  InterruptHandler handler = VectorEntry(Byte(0x08 + irq));
  handler(r);
  --interruptDepth;
  if (raiseDosBusy) --*busy;
}

// A request still to be acted on: none once the program ends, by that halt or by itself.
bool HaltWanted() { return haltRequested.load() && !ProgramEnding(); }

bool HaltSafeHere() {
  return HaltWanted() && oxbow_signal_nesting == 0 && interruptDepth == 0 && interruptFlag.load() == 1;
}

[[noreturn]] void HaltNow() {
  haltRequested.store(false);
  if (const char* message = haltMessage.exchange(nullptr)) {
    std::size_t length = 0;
    while (message[length] != '\0') ++length;
    if (length > 0 && write(STDERR_FILENO, message, length) < 0) {
      // Nothing more can be done about a lost message while ending.
    }
  }
  HaltProgram(haltExitCode.load());
}

extern "C" [[noreturn]] void oxbow_HaltAtSafePoint() { HaltNow(); }

// Under valgrind: the interrupted stack below its stack pointer is unaddressable to
// memcheck, and the stack pointer a redirected context starts with is a jump it does not
// follow. What the redirect writes there and the frames that follow become ordinary
// undefined stack memory.
// In a task's reserve the claim stops at the reserve's end: the stack guard below keeps its
// canary's defined bits.
void ClaimBelow([[maybe_unused]] std::uintptr_t end) {
#if defined(OXBOW_VALGRIND)
  constexpr std::uintptr_t FirstFrames = 2048;
  std::uintptr_t start = end - FirstFrames;
  const std::uintptr_t low = oxbow_stack_low;
  if (low != 0 && end <= low && low - end < StackReserve() && start < low - StackReserve()) {
    start = low - StackReserve();
  }
  VALGRIND_MAKE_MEM_UNDEFINED(start, end - start);
#endif
}

// Leave the signal handler into oxbow_HaltAtSafePoint instead of the interrupted code, as
// if the interrupted code had called it: the exit chain then runs outside any handler.
void RedirectToHalt(ucontext_t* context) {
  greg_t* regs = context->uc_mcontext.gregs;
  auto sp = std::uintptr_t(regs[REG_RSP]) - 128;  // the interrupted function's red zone
  sp &= ~std::uintptr_t(15);
  sp -= sizeof(std::uintptr_t);
  ClaimBelow(sp + sizeof(std::uintptr_t));
  *reinterpret_cast<std::uintptr_t*>(sp) = std::uintptr_t(regs[REG_RIP]);
  regs[REG_RSP] = greg_t(sp);
  regs[REG_RIP] = greg_t(reinterpret_cast<std::uintptr_t>(&oxbow_HaltAtSafePoint));
  OpenCpuSignals(context);
}

// The words the signal handler leaves for the interrupt entry (see switch.S).
constexpr std::uintptr_t EntryInWait = 1;
constexpr std::uintptr_t RedZoneBytes = 128;

// Below the resume slot, and below the running task's counted block while the interrupted
// code is in it: the block then holds only the task's own frames.
std::uintptr_t EntryFrameTop(std::uintptr_t sp, std::uintptr_t resumeSlot) {
  std::uintptr_t top = resumeSlot;
  if (sp > oxbow_stack_low && sp <= oxbow_stack_high && oxbow_stack_low < top) top = oxbow_stack_low;
  return top & ~std::uintptr_t(15);
}

// Leave the signal handler into the interrupt entry on the interrupted stack instead of
// the interrupted code: the entry's frame goes below the interrupted code's red zone, the
// interrupted rip just below the red zone, where the entry's last instruction finds it.
void RedirectToEntry(ucontext_t* context, bool inWait) {
  greg_t* regs = context->uc_mcontext.gregs;
  const auto sp = std::uintptr_t(regs[REG_RSP]);
  const std::uintptr_t resumeSlot = sp - RedZoneBytes - sizeof(std::uintptr_t);
  auto* words = reinterpret_cast<std::uintptr_t*>(EntryFrameTop(sp, resumeSlot)) - 2;
  ClaimBelow(resumeSlot + sizeof(std::uintptr_t));
  ClaimBelow(reinterpret_cast<std::uintptr_t>(words) + 2 * sizeof(std::uintptr_t));
  *reinterpret_cast<std::uintptr_t*>(resumeSlot) = std::uintptr_t(regs[REG_RIP]);
  words[0] = inWait ? EntryInWait : 0;
  words[1] = sp;
  regs[REG_RSP] = greg_t(reinterpret_cast<std::uintptr_t>(words));
  regs[REG_RIP] = greg_t(reinterpret_cast<std::uintptr_t>(&oxbow_InterruptEntry));
  OpenCpuSignals(context);
}

void NoteSignalCause(int signalNumber, const siginfo_t* info) {
  if (signalNumber == timerSignalNumber) {
    ClockTimerSignal(info->si_overrun);
  } else if (info->si_code == SI_TIMER && info->si_value.sival_int == RetryTag) {
    retryArmed.store(false);
  } else {
    kickOutstanding.store(false);
  }
}

}  // namespace

void DeliverInterrupts(bool hostSignalsBlocked, bool raiseDosBusy) {
  if (!InterruptPending()) return;
  // A task switched out by a handler called from here is checked where it called from.
  void* const outer = ownStackPointer;
  if (outer == nullptr && interruptDepth == 0) ownStackPointer = CurrentStackPointer();
  while (InterruptPending()) {
    int expected = 1;
    if (!interruptFlag.compare_exchange_strong(expected, 0)) break;
    // From here nesting is governed by the virtual IF alone; a task switched in by the
    // handler must find the host signals open, or it would never hear INTR again.
    if (hostSignalsBlocked) {
      UnblockCpuSignals();
      hostSignalsBlocked = false;
    }
    const int irq = AcknowledgeInterrupt();
    if (irq >= 0) RunIrqHandler(irq, raiseDosBusy);
    interruptFlag.store(1);  // the IRET
  }
  ownStackPointer = outer;
}

namespace {

// The entry's delivery: the handler has already cleared IF for the first IRQ.
void DeliverFromEntry() {
  for (;;) {
    const int irq = AcknowledgeInterrupt();
    if (irq >= 0) RunIrqHandler(irq, false);
    SetInterruptFlag(1);  // the IRET
    if (!InterruptPending()) return;
    int expected = 1;
    if (!interruptFlag.compare_exchange_strong(expected, 0)) return;
  }
}

}  // namespace

// Returns what the task's own stack pointer was before: the entry puts it back in its last
// instructions, so that a level stays marked as in progress (see OnLevelInProgress) until
// the entry is about to return. The entry marks the wait it returns into there too (the
// flags word's EntryInWait): a signal that found the mark set while this level's frames
// were still below the wait would start a second level on top of them.
extern "C" void* oxbow_DeliverFromEntry(std::uintptr_t, void* interruptedSp) {
  const int savedErrno = errno;
  // The stack check of a task switched out in here looks at where the task itself was.
  void* const outer = ownStackPointer;
  if (outer == nullptr && interruptDepth == 0) ownStackPointer = interruptedSp;
  DeliverFromEntry();
  CheckHaltRequest();
  errno = savedErrno;
  return outer;
}

void RunBelowCountedBlock(void (*fn)()) {
  void* const outer = ownStackPointer;
  if (outer == nullptr && interruptDepth == 0) ownStackPointer = CurrentStackPointer();
  oxbow_CallBelowBlock(fn);
  ownStackPointer = outer;
}

namespace {

void TakeInterruptsNow() {
  ++oxbow_signal_nesting;
  DeliverInterrupts(false, oxbow_signal_nesting > 1);
  --oxbow_signal_nesting;
}

void DeliverPending() { DeliverInterrupts(false, false); }

}  // namespace

void TakeInterruptsHere() { RunBelowCountedBlock(TakeInterruptsNow); }

void KickCpu() {
  const pid_t thread = cpuThreadId.load();
  if (thread == 0 || kickOutstanding.exchange(true)) return;
  syscall(SYS_tgkill, processId, thread, intrSignalNumber);
}

void CheckHaltRequest() {
  if (HaltSafeHere()) HaltNow();
}

bool OnCpuThread() { return isCpuThread; }
const sigset_t& CpuSignals() { return cpuSignals; }

CpuSignalsHeld::CpuSignalsHeld() {
  pthread_sigmask(SIG_BLOCK, &cpuSignals, &original);
  open = original;
  sigdelset(&open, intrSignalNumber);
  sigdelset(&open, timerSignalNumber);
}

CpuSignalsHeld::~CpuSignalsHeld() { pthread_sigmask(SIG_SETMASK, &original, nullptr); }

namespace {

bool WorkPending() { return InterruptPending() || HaltWanted(); }

// One interrupt level at a time in a task's reserve: while the platform works on the
// task's behalf below its counted block (an interrupt entry and its delivery, or delivery on
// a resume or a sti) the stack pointer lies in the reserve and ownStackPointer (or the
// interrupt depth) says so. A signal arriving then, outside a marked wait, is deferred like
// one in host code: the delivery loop, an end of interrupt or a sti with IF set looks at
// the 8259 again, and the retry timer pulls INTR otherwise. So a second level never piles
// up on the first one's frames, and the reserve holds one level. A task whose own frames
// overrun its block has neither mark and is interrupted, switched and caught as before.
bool OnLevelInProgress(std::uintptr_t sp) {
  const std::uintptr_t low = oxbow_stack_low;
  if (low == 0 || sp >= low || low - sp > StackReserve()) return false;
  return ownStackPointer != nullptr || interruptDepth > 0;
}

// Plain task code (or a marked wait) with nothing below but this handler's frame: the
// interrupt is taken by the entry on the interrupted stack, after this handler has returned.
bool RedirectedToEntry(ucontext_t* context, bool inWait) {
  if (!InterruptPending()) return false;
  int expected = 1;
  if (!interruptFlag.compare_exchange_strong(expected, 0)) return false;
  deferredSince = 0;
  RedirectToEntry(context, inWait);
  return true;
}

bool HaltRedirected(ucontext_t* context) {
  if (!HaltWanted() || oxbow_signal_nesting != 1 || interruptDepth != 0 ||
      interruptFlag.load() != 1) {
    return false;
  }
  RedirectToHalt(context);
  return true;
}

// Where the interrupt cannot wait for the entry (on top of another handler's frame) it is
// delivered here, on the alternate signal stack, with DOS marked busy so that no task is
// switched out.
void DeliverInHandler(bool nested) {
  if (nested && InterruptPending()) nestedCount.fetch_add(1, std::memory_order_relaxed);
  DeliverInterrupts(true, true);
}

void DeferOrTakeInPlace() {
  if (!InterruptPending()) return;
  const std::int64_t now = MonotonicNanoseconds();
  if (deferredSince == 0) deferredSince = now;
  if (now - deferredSince > TakeInPlaceNanoseconds) {
    deferredSince = 0;
    inPlaceCount.fetch_add(1, std::memory_order_relaxed);
    DeliverInterrupts(true, true);
  } else {
    deferredCount.fetch_add(1, std::memory_order_relaxed);
  }
}

void HandleCpuSignal(int signalNumber, siginfo_t* info, ucontext_t* context) {
  // The marked-wait flag describes the interrupted code, not this handler: a nested signal
  // landing in host code called from a handler must not take it for a wait.
  const bool inWait = markedWait.exchange(false);
  NoteSignalCause(signalNumber, info);
  if (interruptFlag.load() == 0 || !WorkPending()) {
    markedWait.store(inWait);
    return;
  }
  const auto ip = std::uintptr_t(context->uc_mcontext.gregs[REG_RIP]);
  const auto sp = std::uintptr_t(context->uc_mcontext.gregs[REG_RSP]);
  const bool takeable = !InEntryCode(ip) && (inWait || (InOxbowCode(ip) && !OnLevelInProgress(sp)));
  if (takeable && oxbow_signal_nesting == 1) {
    if (RedirectedToEntry(context, inWait)) return;  // the entry puts the wait flag back
    if (HaltRedirected(context)) return;  // the wait, if any, is abandoned with the program
  } else if (takeable) {
    deferredSince = 0;
    DeliverInHandler(true);
  } else {
    DeferOrTakeInPlace();
    if (WorkPending()) ArmRetry();
  }
  markedWait.store(inWait);
}

}  // namespace

extern "C" void oxbow_SignalHandler(int signalNumber, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  HandleCpuSignal(signalNumber, info, static_cast<ucontext_t*>(context));
  errno = savedErrno;
}

void InterruptsPowerOn(bool deterministicTimer) {
  deterministic = deterministicTimer;
  intrSignalNumber = SIGRTMIN;
  timerSignalNumber = SIGRTMIN + 1;
  sigemptyset(&cpuSignals);
  sigaddset(&cpuSignals, intrSignalNumber);
  sigaddset(&cpuSignals, timerSignalNumber);
  processId = getpid();
  const auto thread = pid_t(syscall(SYS_gettid));
  isCpuThread = true;
  interruptFlag.store(1);
  interruptDepth = 0;
  oxbow_signal_nesting = 0;
  markedWait.store(false);
  kickOutstanding.store(false);
  retryArmed.store(false);
  deferredSince = 0;
  haltRequested.store(false);
  haltClaimed.store(false);

  struct sigaction action{};
  action.sa_sigaction = &oxbow_SignalEntry;
  // On the alternate signal stack: the host's signal frame never lands on a task stack.
  action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  action.sa_mask = cpuSignals;
  sigaction(intrSignalNumber, &action, nullptr);
  sigaction(timerSignalNumber, &action, nullptr);

  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = intrSignalNumber;
  event.sigev_value.sival_int = RetryTag;
  event._sigev_un._tid = thread;
  haveRetryTimer = timer_create(CLOCK_MONOTONIC, &event, &retryTimer) == 0;

  cpuThreadId.store(thread);
  ClockPowerOn(deterministicTimer, thread, timerSignalNumber);
  pthread_sigmask(SIG_UNBLOCK, &cpuSignals, nullptr);
}

void InterruptsPowerOff() {
  ClockPowerOff();
  cpuThreadId.store(0);
  if (haveRetryTimer) timer_delete(retryTimer);
  haveRetryTimer = false;
  // A device thread may still pull INTR for a moment; the signal must then do nothing.
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigaction(intrSignalNumber, &ignore, nullptr);
  sigaction(timerSignalNumber, &ignore, nullptr);
}

// The first request of a run is the one: a burst of termination signals, a timeout or a
// quit key meeting a halt already asked for, or a program already ending, is the same end.
// Taking a second halt would run the exit chain again from its start, or leave the
// power-off (the dump, the transcript, the host threads' stop) midway, abandoning frames
// that may hold a host lock another thread then waits for.
void RequestHaltAtSafePoint(int exitCode, const char* message) {
  if (haltClaimed.exchange(true) || ProgramEnding()) return;
  haltExitCode.store(exitCode);
  haltMessage.store(message);
  haltRequested.store(true);
  // The CPU may be in a busy loop: it needs INTR to notice. A kick from the CPU's own
  // signal handler (a termination signal) is delivered as soon as that handler returns.
  kickOutstanding.store(false);
  KickCpu();
}

bool Deterministic() { return deterministic; }

}  // namespace core

// --- The interrupt flag -------------------------------------------------------------

void EnableInterrupts() {
  core::SetInterruptFlag(1);
  if (core::InterruptPending()) core::RunBelowCountedBlock(core::DeliverPending);
  core::CheckHaltRequest();
}



// --- Halt and waits -----------------------------------------------------------------

namespace {

void HaltDeterministic() {
  if (!core::InterruptPending()) core::ClockRaiseTick();
  if (InterruptsEnabled()) core::TakeInterruptsHere();
}

// Block the CPU's signals while deciding to sleep, and let sigsuspend open them and sleep
// in one step: an interrupt arriving between the test and the sleep is not lost.
void HaltRealTime() {
  const std::uint64_t before = core::deliveredCount.load();
  {
    const core::CpuSignalsHeld held;
    core::markedWait.store(true);
    while (core::deliveredCount.load() == before && !core::HaltWanted() &&
           !core::InterruptPending()) {
      sigsuspend(&held.open);
    }
    core::markedWait.store(false);
  }
  if (InterruptsEnabled() && core::InterruptPending()) core::DeliverInterrupts(false, false);
}

}  // namespace

void HaltUntilInterrupt() {
  core::RunBelowCountedBlock(core::Deterministic() ? HaltDeterministic : HaltRealTime);
  core::CheckHaltRequest();
}

bool HaltAdvancesClock() { return core::Deterministic(); }

namespace {
void (*idleHalt)() = nullptr;
}  // namespace

void SetIdleHalt(void (*wait)()) { idleHalt = wait; }

void IdleHalt() {
  if (idleHalt) {
    idleHalt();
    return;
  }
  EnableInterrupts();
  HaltUntilInterrupt();
}

namespace {

// The length of the wait being entered (CPU thread only; read before anything can nest).
std::uint32_t waitMicroseconds = 0;

void WaitOut() {
  const std::uint32_t microseconds = waitMicroseconds;
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const std::uint64_t nanoseconds = deadline.tv_nsec + std::uint64_t(microseconds) * 1000;
  deadline.tv_sec += time_t(nanoseconds / 1'000'000'000);
  deadline.tv_nsec = long(nanoseconds % 1'000'000'000);
  core::markedWait.store(true);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    if (core::HaltWanted()) break;
  }
  core::markedWait.store(false);
}

}  // namespace

void InterruptibleWait(std::uint32_t microseconds) {
  waitMicroseconds = microseconds;
  core::RunBelowCountedBlock(WaitOut);
  core::CheckHaltRequest();
}

// --- Diagnostics --------------------------------------------------------------------

InterruptCounts GetInterruptCounts() {
  return {core::deliveredCount.load(), core::deferredCount.load(), core::inPlaceCount.load(),
          core::nestedCount.load()};
}

int SignalNesting() { return oxbow_signal_nesting; }
int InterruptDepth() { return core::interruptDepth; }
int IntrSignal() { return core::intrSignalNumber; }
int TimerSignal() { return core::timerSignalNumber; }

}  // namespace pc
