// Power for the processor: its signals, the fault handlers and termination requests.
#include <pthread.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "virtualpc/cpu/core.h"
#include "virtualpc/cpu/power.h"
#include "port/machine/stack.h"

namespace pc {

namespace {

// The signals that ask a program to end, and those whose default ends it though nothing
// asked (the user signals, an alarm, the processor-time limit), become a halt through the
// exit chain. SIGABRT from outside is a request like SIGTERM. (The profiling timers'
// signals are left to profilers.)
constexpr int TerminationSignals[] = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1,
                                      SIGUSR2, SIGALRM, SIGABRT, SIGXCPU};
// A write that fails (to a reader that has gone, past the file-size limit) is handled
// where it is made, with its error; these signals would end the program without its chain.
constexpr int IgnoredSignals[] = {SIGPIPE, SIGXFSZ};
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE};
bool faultTaken[std::size(FaultSignals)] = {};
// Faults no run-time error describes: the terminal is put back, then the signal ends the
// program as it would have.
constexpr int LastGaspSignals[] = {SIGILL, SIGSYS};

// Dispositions found at power-on. A signal ignored then (nohup, a background job's SIGINT
// and SIGQUIT) stays ignored; the rest get theirs back at power-off.
struct SavedAction {
  int signal;
  struct sigaction action;
  bool replaced;
};
SavedAction savedActions[std::size(TerminationSignals) + std::size(LastGaspSignals) +
                         std::size(IgnoredSignals)];
std::size_t savedCount = 0;

// The CPU's signal handlers run here: the interrupt signals, the termination and last-gasp
// signals (so that no host signal frame, up to 3.5 KiB with AVX-512 state, lands on a task
// stack or its reserve) and the fault handler (a fault may come from an overrun task stack). The exit chain after a fault runs on a stack of its own, clean of whatever
// faulted.
constexpr std::size_t FaultStackBytes = 64 * 1024;
alignas(16) unsigned char alternateSignalStack[FaultStackBytes];
alignas(16) unsigned char faultExitStack[FaultStackBytes];

std::atomic<bool> machineEnding{false};
// The host's own restores (the serial ttys' modes, the terminal), in the order added.
constexpr int MaxEmergencyRestores = 4;
std::atomic<void (*)()> emergencyRestores[MaxEmergencyRestores];
bool powered = false;

int FaultErrorCode(int signalNumber, int code) {
  if (signalNumber == SIGFPE) {
    return code == FPE_INTDIV || code == FPE_INTOVF ? DivisionByZeroError : FloatingPointError;
  }
  return ProtectionFaultError;
}

extern "C" [[noreturn]] void oxbow_FaultExit(int errorCode) { core::RaiseRunTimeError(errorCode); }

// A fault in task code becomes a run-time error. The handler itself only leaves: it sets
// the interrupted context to continue in oxbow_FaultExit on the fault exit stack, so the
// exit chain runs outside any signal handler, with interrupts held.
void PutHostStateBack();

// A fault in another host thread (a device, the front-end) is no task's run-time error:
// the host state is put back, then the fault, taken again, ends the program as it would.
void OnHostThreadFault(int signalNumber) {
  PutHostStateBack();
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  sigaction(signalNumber, &fallback, nullptr);
}

void OnFault(int signalNumber, siginfo_t* info, void* context) {
  if (!core::OnCpuThread()) return OnHostThreadFault(signalNumber);
  const int errorCode = FaultErrorCode(signalNumber, info->si_code);
  const bool runTimeEnding = core::ProgramEnding();
  if (machineEnding.exchange(true) || runTimeEnding) {
    PutHostStateBack();
    _exit(errorCode);
  }
  core::interruptFlag.store(0);
  oxbow_signal_nesting = 0;
  core::interruptDepth = 0;
  core::markedWait.store(false);
  auto* uc = static_cast<ucontext_t*>(context);
  greg_t* regs = uc->uc_mcontext.gregs;
  const auto top = reinterpret_cast<std::uintptr_t>(faultExitStack + FaultStackBytes);
  regs[REG_RSP] = greg_t(top - sizeof(std::uintptr_t));  // as if called
  regs[REG_RIP] = greg_t(reinterpret_cast<std::uintptr_t>(&oxbow_FaultExit));
  regs[REG_RDI] = errorCode;
  regs[REG_RBP] = 0;
  for (int s : FaultSignals) sigdelset(&uc->uc_sigmask, s);
}

void PutHostStateBack() {
  for (auto& slot : emergencyRestores) {
    if (auto restore = slot.load()) restore();
  }
}

void OnTermination(int signalNumber, siginfo_t* info, void*) {
  const int savedErrno = errno;
  // abort() in this process (a failed assertion, std::terminate) ends it as soon as this
  // handler returns, whatever the handler does: only the host state can be put back.
  if (signalNumber == SIGABRT && info->si_code == SI_TKILL && info->si_pid == getpid()) {
    PutHostStateBack();
  } else {
    RequestHalt(TerminationExitCode, nullptr);
  }
  errno = savedErrno;
}

void OnLastGasp(int signalNumber, siginfo_t*, void*) {
  PutHostStateBack();
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  sigaction(signalNumber, &fallback, nullptr);
  raise(signalNumber);  // taken as the handler returns; a fault would also come back
}

// Install action for the signal unless it was ignored at power-on.
void Take(int signalNumber, const struct sigaction& action) {
  SavedAction& saved = savedActions[savedCount++];
  saved.signal = signalNumber;
  sigaction(signalNumber, nullptr, &saved.action);
  saved.replaced = saved.action.sa_handler != SIG_IGN;
  if (saved.replaced) sigaction(signalNumber, &action, nullptr);
}

void InstallSignalStack() {
  stack_t alternate{};
  alternate.ss_sp = alternateSignalStack;
  alternate.ss_size = FaultStackBytes;
  sigaltstack(&alternate, nullptr);
}

// Under the address sanitizer a fault is the sanitizer's to report where it handles it
// (ASAN_OPTIONS handle_segv and friends, on by default: its handler is there by now); where
// it does not, a fault is a run-time error as in every other build.
bool FaultTakenBySanitizer([[maybe_unused]] int signalNumber) {
#if defined(OXBOW_ADDRESS_SANITIZER)
  struct sigaction current{};
  sigaction(signalNumber, nullptr, &current);
  return (current.sa_flags & SA_SIGINFO) != 0 ? current.sa_sigaction != nullptr
                                              : current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
#else
  return false;
#endif
}

void InstallFaultHandlers() {
  struct sigaction action{};
  action.sa_sigaction = &OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigfillset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(FaultSignals); ++i) {
    faultTaken[i] = !FaultTakenBySanitizer(FaultSignals[i]);
    if (faultTaken[i]) sigaction(FaultSignals[i], &action, nullptr);
  }
}

void InstallTerminationHandlers() {
  savedCount = 0;
  struct sigaction action{};
  action.sa_sigaction = &OnTermination;
  // Every other thread blocks these, so they arrive on the CPU thread, on a task's stack.
  action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  action.sa_mask = core::CpuSignals();
  for (int s : TerminationSignals) Take(s, action);
  action.sa_sigaction = &OnLastGasp;
  for (int s : LastGaspSignals) Take(s, action);
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  for (int s : IgnoredSignals) Take(s, ignore);
}

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : TerminationSignals) sigaddset(&set, s);
  return set;
}

// A termination signal arriving once the handlers are put back would end the program by
// its default action (exit status 128 + the signal) before its end has finished. So the
// CPU thread holds them from then on: leaving the process drops them.
void HoldTerminationSignals() {
  const sigset_t set = TerminationSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The next power-on: what came since the last one is dropped, then the thread takes
// the signals again.
void ReleaseTerminationSignals() {
  const sigset_t set = TerminationSet();
  sigset_t held;
  pthread_sigmask(SIG_BLOCK, nullptr, &held);
  bool any = false;
  for (int s : TerminationSignals) any = any || sigismember(&held, s) == 1;
  if (!any) return;
  const timespec now{};
  while (sigtimedwait(&set, nullptr, &now) > 0) {
  }
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void RestoreDefaultHandlers() {
  HoldTerminationSignals();
  for (std::size_t i = 0; i < savedCount; ++i)
    if (savedActions[i].replaced) sigaction(savedActions[i].signal, &savedActions[i].action, nullptr);
  savedCount = 0;
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  for (std::size_t i = 0; i < std::size(FaultSignals); ++i) {
    if (faultTaken[i]) sigaction(FaultSignals[i], &fallback, nullptr);
    faultTaken[i] = false;
  }
  stack_t none{};
  none.ss_flags = SS_DISABLE;
  sigaltstack(&none, nullptr);
}

}  // namespace

void CpuPowerOn(bool deterministicTimer) {
  ReleaseTerminationSignals();
  machineEnding.store(false);
  core::BindHostLibraries();
  core::CacheThreadState();
  core::RegisterThreadStack();
  core::ResetVectorTable();
  core::ControllerPowerOn();
  InstallSignalStack();
  core::InterruptsPowerOn(deterministicTimer);
  InstallTerminationHandlers();
  InstallFaultHandlers();
  powered = true;
}

void CpuPowerOff() {
  if (!powered) return;
  powered = false;
  core::InterruptsPowerOff();
  RestoreDefaultHandlers();
}

void RequestHalt(int exitCode, const char* message) {
  core::RequestHaltAtSafePoint(exitCode, message);
}

void BlockSignalsInThisThread() {
  sigset_t mask;
  FillHostThreadMask(&mask);
  pthread_sigmask(SIG_BLOCK, &mask, nullptr);
}

void MarkMachineEnding() { machineEnding.store(true); }

void AddEmergencyRestore(void (*restore)()) {
  for (auto& slot : emergencyRestores) {
    void (*expected)() = nullptr;
    if (slot.compare_exchange_strong(expected, restore) || expected == restore) return;
  }
}

}  // namespace pc
