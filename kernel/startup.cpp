// Kernel start-up, the timer rate, and shut-down through the exit chain.
#include "kernel/internal.h"
#include "kernel/stack_report.h"
#include "port/machine/cpu.h"
#include "port/machine/bda.h"
#include "port/machine/io.h"
#include "port/runtime/exit.h"
#include "port/runtime/text.h"

namespace kernel {

std::uint32_t TimerDivisor(std::uint16_t multiplier) {
  constexpr std::uint32_t TimerConstant = 0x120000;  // 18 * 65536
  return multiplier <= 1 ? 0x10000 : TimerConstant / std::uint32_t(18 * multiplier);
}

bool KernelInstalled = false;
TaskNo MainTask = 0;

namespace {

constexpr std::uint16_t SchedulerStackSize = 2048;
constexpr pc::Byte TimerVector = 0x08;
constexpr pc::Word TimerCommandPort = 0x43;
constexpr pc::Word TimerCounter0Port = 0x40;
constexpr pc::Byte Counter0Mode3 = 0x36;  // counter 0, low then high byte, mode 3, binary

rt::ExitProcedure SavedExitProc = nullptr;

[[noreturn]] void StartupFailure(const char* message) {
  rt::PrintLn(message);
  rt::Halt(1);
}

void AllocateSchedulerStack() {
  std::int32_t needed = StackBlockBytes(SchedulerStackSize, pc::StackRole::Toolkit);
  if (KernelLargestFree() < needed) {
    StartupFailure("Not enough memory for scheduler-stack! - HALT!");
  }
  TaskRec holder;
  AllocateTaskStack(holder, SchedulerStackSize, pc::StackRole::Toolkit);  // never freed
  SchedulerStack.block = holder.stackBlock;
  SchedulerStack.countedBytes = holder.stackBytes;
  SchedulerStack.size = SchedulerStackSize;
  SchedulerStack.top = TaskStackTop(holder);
}

}  // namespace

void SetVector(pc::Byte number, pc::InterruptHandler handler) {
  pc::Registers r;
  r.ax = pc::Word(0x2500 | number);
  r.vector = handler;
  pc::InterruptsOff cli;
  pc::Interrupt(0x21, r);
}

pc::InterruptHandler GetVector(pc::Byte number) {
  pc::Registers r;
  r.ax = pc::Word(0x3500 | number);
  pc::Interrupt(0x21, r);
  return r.vector;
}

void InitKernel() {
  ResetTimerList();
  SwitchInhibit = &NoInhibit;
  AllocateSchedulerStack();
  if (!CheckDosVersion()) StartupFailure("The Oxbow toolkit needs at least DOS V2.x");
  SavedExitProc = rt::ExitChainHead;
  rt::ExitChainHead = KernelExitProc;
  ResetDispatcher();
  ResetTaskTable();
  ResetEventSlots();
  MainTask = 0;
  if (CreateTask(IdleTask, 0, Pri_Nice, 300) < 0) {
    StartupFailure("Error creating the idle-process! - HALT!");
  }
  MainTask = CreateTask(nullptr, 0, Pri_User, 0);
  if (MainTask < 0) StartupFailure("Error during creation of main process! - HALT!");
  CurrentTask = ReadyList[Pri_User].first;
  CurrentTask->state = Running;
  KernelInstalled = true;
  InstallVectors();
}

// On DOS versions 3.0 and 3.1 to 3.99 the critical-error byte sits beside the busy byte
// in different places; everywhere else it is the busy byte itself or the byte after it.
std::uint16_t CritErrOffset(std::uint16_t dosVersion, std::uint16_t busyOffset) {
  if (dosVersion < 0x0300) return std::uint16_t(busyOffset + 1);
  if (dosVersion == 0x0300) {
    return busyOffset == 0x019C ? std::uint16_t(0x019B) : std::uint16_t(busyOffset - 0x01AA);
  }
  if (dosVersion <= 0x0309) return busyOffset;
  if (dosVersion <= 0x0363) return std::uint16_t(busyOffset - 1);
  return busyOffset;
}

bool CheckDosVersion() {
  pc::Registers r;
  r.ax = 0x3000;
  pc::Interrupt(0x21, r);
  DosVersion = std::uint16_t(r.AL() * 256 + r.AH());
  if (DosVersion < 0x0200) return false;
  r = pc::Registers{};
  r.ax = 0x3400;
  pc::Interrupt(0x21, r);
  // The busy byte lies at ES:BX; the critical-error byte is found in the same segment.
  InDosPtr = {r.es, r.bx};
  CritErrPtr = {r.es, CritErrOffset(DosVersion, r.bx)};
  return true;
}

void InstallVectors() {
  KernelFlags.kernelBusy = false;
  KernelFlags.exclusive = false;
  KernelFlags.biosBusy = 0;
  KernelFlagsPtr = &KernelFlags;
  InstallGuards();
  // The timer goes last, when everything the dispatcher needs exists.
  KernelFlags.oldTimerHandler = GetVector(TimerVector);
  SetVector(TimerVector, TimerInterrupt);
}

void RestoreVectors() {
  KernelFlags.kernelBusy = true;  // stays set: no tick does dispatcher work from now on
  SetVector(TimerVector, KernelFlags.oldTimerHandler);
  RestoreGuards();
}

void SetTickRate(std::uint16_t multiplier) {
  KernelSection section;
  if (multiplier == 0) multiplier = 1;
  TicksPerSecond = std::uint16_t(18 * multiplier);
  // 65536 is written as 0, the counter's full range.
  const auto divisor = std::uint16_t(TimerDivisor(multiplier));
  // The multiplier changes in the same stretch as the rate, so the chain countdown never
  // reloads with a multiplier that does not belong to the programmed rate. (The virtual
  // port bus needs no I/O delay between the two divisor bytes.)
  pc::InterruptsOff cli;
  pc::OutPort(TimerCommandPort, Counter0Mode3);
  pc::OutPort(TimerCounter0Port, pc::Byte(divisor & 0xFF));
  pc::OutPort(TimerCounter0Port, pc::Byte(divisor >> 8));
  KernelFlags.tickMultiplier = multiplier;
}

void RemoveKernel() {
  EnterKernel();
  if (!KernelInstalled) return;
  SetTickRate(0);
  RestoreVectors();
  KernelInstalled = false;
}

void KernelExitProc() {
  PrintStackReport();
  RemoveKernel();
  rt::ExitChainHead = SavedExitProc;
}

}  // namespace kernel
