// The kernel unit: tasks, the dispatcher, start-up and shut-down, semaphores, the timer
// list, byte-change watches and resources.
//
// The kernel turns one running program into up to 50 tasks that share the processor by
// priority (1..9, 9 highest) and time slice. Every service that changes kernel data holds
// the kernel-busy flag; a blocking service ends in Reschedule, which returns with the
// flag clear. See docs/kernel.md for the task model.
//
// All of the kernel's data exists once per program. Pointers into the program are native
// pointers, PC memory outside it a pc::FarAddr; widths that carry meaning (task numbers,
// counts, ticks) are those of a real PC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "port/machine/cpu.h"
#include "port/machine/stack.h"
#include "port/machine/pcmem.h"

namespace kernel {

// --- Tasks ---------------------------------------------------------------------------

// 1..50; 1 is the idle task, 2 the main task. Negative values are CreateTask failures.
using TaskNo = std::int16_t;
inline constexpr TaskNo MaxTasks = 50;
inline constexpr TaskNo IdleTaskNo = 1;

enum TaskState : std::uint8_t {
  Running = 0,
  Ready = 1,
  Sleeping = 2,
  Available = 3,
  Crashed = 4,
  Waiting = 5,
  Sending = 6,    // named only
  Receiving = 7,  // named only
  Suspended = 8,  // named only
};

// A length-prefixed name of at most ten characters.
struct ShortName {
  std::uint8_t length;
  char chars[10];
  std::string_view view() const { return {chars, length}; }
};
extern const ShortName StateNames[9];     // indexed by TaskState
extern const ShortName PriorityNames[10]; // indexed by priority 1..9 (entry 0 unused)

using Priority = std::uint8_t;
inline constexpr Priority Pri_Nice = 1;
inline constexpr Priority Pri_User = 5;
inline constexpr Priority Pri_Kernel = 9;
inline constexpr Priority MaxPriority = 9;

// A task's parameter: one value as wide as a pointer (at least 32 bits, as a far pointer
// is on a real PC), so a task may be handed an address or a small number.
using TaskParam = std::uintptr_t;
using TaskProc = void (*)(TaskParam parameter);

struct TaskList;

// The task control block.
//
// The block keeps no register frame of its own: the saved position is what
// pc::SwitchStacks stores when the task is switched out (and what pc::BuildInitialFrame
// makes for a task that has not run yet), whatever the machine saves there.
struct TaskRec {
  TaskRec* next = nullptr;         // following task on the list this task is on
  TaskRec* previous = nullptr;     // preceding task on that list
  TaskList* owningList = nullptr;  // the list the task is on, nil when on none
  TaskNo number = 0;
  pc::StackPos savedPos = nullptr;  // where the task resumes while not running
  TaskState state = Available;
  Priority priority = 0;
  std::uint8_t* stackBlock = nullptr;  // lowest byte of the counted stack block
  std::uint16_t stackSize = 0;         // bytes asked for; 0: no stack of its own (main task)
  std::size_t stackBytes = 0;          // bytes of the counted block really allocated
  // The positions the stack check passes: from StackCheckLowest bytes above stackBlock, this
  // many bytes up to the byte below where the stack pointer of a new task starts.
  std::size_t stackCheckSpan = 0;
  std::uint8_t* stackGuard = nullptr;  // the guard region below the block (pc::Stack::guard)
  bool savedExclusive = false;
  std::uint32_t cpuTicks = 0;
  std::int16_t sliceCounter = 0;   // negative: credit carried over
  // The task's entry and parameter, for its initial frame.
  TaskProc procedure = nullptr;
  TaskParam parameter = 0;
  // Counts the tasks that have used this slot, so that a timer entry or a watch left by
  // an ended task never acts on a later task that took the same number.
  std::uint16_t generation = 0;
};

struct TaskList {
  TaskRec* first = nullptr;
  TaskRec* last = nullptr;
};

// Slots 1..MaxTasks (entry 0 unused), one ready list per priority 1..9 (entry 0 unused).
extern TaskRec TaskTable[MaxTasks + 1];
extern TaskList ReadyList[MaxPriority + 1];
extern TaskRec* CurrentTask;

// Bit p set for every ready list p that may hold tasks: set whenever a task joins a ready
// list (MarkReady), cleared by the dispatcher when it finds the list empty. So the choice
// of the next task finds the highest non-empty list with one bit scan instead of a walk
// down the empty ones.
extern std::uint16_t ReadyLevels;
[[gnu::always_inline]] inline void MarkReady(Priority priority) { ReadyLevels = std::uint16_t(ReadyLevels | (1u << priority)); }

// The list operations, inline (task_list.h) since every switch and every wake uses them:
//   TaskListPushFront(list, task), TaskListAppend(list, task),
//   TaskListRemove(list, task) (task must be on list; returns it),
//   TaskListRotate(list) (list must hold two or more).

// --- The kernel-wide flags -----------------------------------------------------------

// The BIOS-busy bits of the guarded services.
enum BiosBusyBit : std::uint16_t {
  BusyPrintScreen = 0x0001,  // 05h
  BusyVideo = 0x0002,        // 10h
  BusyDisk = 0x0004,         // 13h
  BusySerial = 0x0008,       // 14h
  BusyKeyboard = 0x0010,     // 16h
  BusyPrinter = 0x0020,      // 17h
  BusyAbsRead = 0x0080,      // 25h
  BusyAbsWrite = 0x0100,     // 26h
  BusyMouse = 0x0200,        // 33h
  BusyCoprocessor = 0x0400,  // 75h
};

// Read and written from interrupt entries, hence volatile.
struct KernelFlagsRec {
  volatile bool kernelBusy = false;
  volatile bool exclusive = false;
  pc::InterruptHandler oldTimerHandler = nullptr;
  volatile std::uint16_t biosBusy = 0;
  volatile std::uint16_t tickMultiplier = 1;
};
extern KernelFlagsRec KernelFlags;
extern KernelFlagsRec* KernelFlagsPtr;

KernelFlagsRec* GetKernelFlags();

// True while a dispatcher pass runs; LeaveKernel then keeps the flag (flags.cpp).
extern volatile bool SchedulerStackInUse;
// Set the kernel-busy flag (a plain flag, not a counter), and clear it. The flag is
// volatile, the lists it guards are not, and the compiler may move plain loads and stores
// across a volatile store: a list head read before the flag is set can be freed by the tick
// that comes in between. The fences pin the kernel's data inside the section; they cost no
// instruction, since an interrupt runs on this processor and sees its stores in order.
[[gnu::always_inline]] inline void EnterKernel() {
  KernelFlags.kernelBusy = true;
  pc::InterruptFence();
}
[[gnu::always_inline]] inline void LeaveKernel() {
  pc::InterruptFence();
  KernelFlags.kernelBusy = SchedulerStackInUse;
}

// The kernel-busy flag held for the length of a scope that never blocks. The flag is
// plain, not a counter: sections do not nest.
class KernelSection {
 public:
  KernelSection() { EnterKernel(); }
  ~KernelSection() { LeaveKernel(); }
  KernelSection(const KernelSection&) = delete;
  KernelSection& operator=(const KernelSection&) = delete;
};

// --- Shared dispatcher inputs and settings -------------------------------------------

extern bool PreemptionEnabled;              // initially true
extern volatile std::uint8_t* SwitchInhibit;  // no timer switch while *SwitchInhibit != 0
extern volatile bool DosIdle;               // timer may switch although DOS is busy
extern volatile bool PreemptRequest;        // set by the byte-change watch
extern std::uint8_t Slice;                  // time slice in ticks, initially 2
extern std::uint8_t SliceLimit;             // bound of credit and counted overrun, initially 10
extern std::uint16_t TicksPerSecond;        // 18 times the tick multiplier


// --- Dispatcher ----------------------------------------------------------------------

void Reschedule();                      // give up the processor; returns with the flag clear

// --- Task lifecycle ------------------------------------------------------------------

enum CreateTaskError : TaskNo {
  CreateNoMemory = -1,  // too little heap, or a stack size of 1..51
  CreateTableFull = -2,
  CreateBadArgument = -3,  // a priority outside 1..9, or no procedure for a task with a stack
};
inline constexpr std::uint16_t MinStackSize = 52;

TaskNo CreateTask(TaskProc procedure, TaskParam parameter, Priority priority,
                  std::uint16_t stackSize);
[[noreturn]] void TaskExit();
void KillTask(TaskNo task);
TaskState GetTaskState(TaskNo task);
void SetPriority(TaskNo task, Priority priority);  // a priority outside 1..9 changes nothing
void SetMyPriority(Priority priority);
Priority MyPriority();
void SetSlice(std::uint8_t slice, std::uint8_t sliceLimit);
bool BeginExclusive();  // the exclusive flag before the call
void EndExclusive();

// The exclusive flag held for the length of a scope and found as before when it ends, so
// sections nest.
class ExclusiveSection {
 public:
  ExclusiveSection() : wasExclusive_(BeginExclusive()) {}
  ~ExclusiveSection() {
    if (!wasExclusive_) EndExclusive();
  }
  ExclusiveSection(const ExclusiveSection&) = delete;
  ExclusiveSection& operator=(const ExclusiveSection&) = delete;

 private:
  bool wasExclusive_;
};
std::uint32_t SecondsToTicks(std::uint16_t seconds);

// --- Start-up and shut-down ----------------------------------------------------------

extern bool KernelInstalled;
extern TaskNo MainTask;

void InitKernel();      // ends the program with a message on failure
void SetTickRate(std::uint16_t multiplier);
void RemoveKernel();

// --- Status report -------------------------------------------------------------------

void ShowTaskStatus();

// --- Semaphores ----------------------------------------------------------------------

struct SemRec {
  std::uint16_t count = 1;
  TaskList waiters;
};
using Semaphore = SemRec*;

enum SemResult : std::uint8_t {
  SemNoMemory = 0,
  SemHasWaiters = 1,
  SemOK = 2,
  SemNoSem = 3,
};

SemResult CreateSem(Semaphore& s);
SemResult RemoveSem(Semaphore& s);
SemResult RemoveSemKill(Semaphore& s);
void SemSignal(Semaphore s);
void SemWait(Semaphore s);
void SemClearWait(Semaphore s);
void SemSet(Semaphore s, std::uint16_t count);
void SemClear(Semaphore s);
bool SemWaiting(Semaphore s);
std::uint16_t SemValue(Semaphore s);

// --- Timer list ----------------------------------------------------------------------

using AlarmProc = void (*)(TaskParam parameter);

void Sleep(std::int32_t ticks);
// Increment *flag (wrapping) once ticks have passed; false when no entry is pending.
bool SetFlagAlarm(volatile std::uint8_t* flag, std::int32_t ticks);

// --- Byte-change watches -------------------------------------------------------------

// Block until the byte changes; false at once for nil or when all 20 slots are used.
bool EventWait(const volatile std::uint8_t* byte);
// Block until a read of port differs from its value now; the new value goes to *result.
bool EventWaitPort(std::uint16_t port, volatile std::uint8_t* result);

// --- Resources -----------------------------------------------------------------------

struct RscRec {
  bool free = true;
  TaskNo owner = 0;
  TaskList waiters;
};
using Resource = RscRec*;

enum RscResult : std::uint8_t {
  RscNoMemory = 0,
  RscBusy = 1,
  RscOK = 2,
  RscNotOwner = 3,
  RscNoRsc = 4,
};

RscResult CreateRsc(Resource& r);
RscResult RequestRsc(Resource r, std::uint8_t noWait);  // only 1 means do not wait
RscResult ReleaseRsc(Resource r);

}  // namespace kernel

#include "kernel/task_list.h"
