// The kernel on a real PC under DOS: scheduling by the real timer interrupt, semaphores,
// the timer list, byte-change watches and resources, through the kernel's own interface
// only. One kernel serves every case in turn; each case ends the tasks it made. Results go
// to standard output, one line a case, and the last line counts them; the exit code is 0
// only when every case passed.
#include "kernel/kernel.h"
#include "port/machine/bda.h"
#include "port/machine/stack.h"
#include "port/runtime/dosunit.h"
#include "port/runtime/console.h"
#include "port/runtime/exit.h"
#include "port/runtime/heap.h"
#include "port/runtime/program.h"
#include "port/runtime/text.h"

using namespace kernel;

// A 2 KB stack for the main task (it needs about 1 KB), so that the heap holds the capacity
// table's 48 tasks of 500 bytes.
OXBOW_PROGRAM_MEMORY(2048, 60000);

namespace {

// ---- A small harness: a case is a function that notes its first failure. ----------------

const char* failure = nullptr;
int failedLine = 0;

#define CHECK(condition)                   \
  do {                                     \
    if (!(condition) && !failure) {        \
      failure = #condition;                \
      failedLine = __LINE__;               \
    }                                      \
  } while (0)

// What tasks record, in the order it happened.
char trace[32];
int traceLength = 0;
void Mark(char c) {
  if (traceLength < int(sizeof trace) - 1) trace[traceLength++] = c;
  trace[traceLength] = '\0';
}
bool TraceIs(const char* expected) {
  int i = 0;
  for (; expected[i]; ++i) {
    if (trace[i] != expected[i]) return false;
  }
  return i == traceLength;
}

constexpr Priority Higher = 6;
constexpr std::uint16_t TaskStack = 1024;

// ---- Scheduling ------------------------------------------------------------------------

volatile std::uint32_t spins[2];
volatile bool stopSpinning = false;

// A busy loop that never calls the kernel: only the timer interrupt can take it off the
// processor.
void Spin(TaskParam which) {
  while (!stopSpinning) spins[which] = spins[which] + 1;
}

void TimerPreemptsBusyLoops() {
  spins[0] = 0;
  spins[1] = 0;
  stopSpinning = false;
  TaskNo a = CreateTask(Spin, 0, Pri_User, TaskStack);
  TaskNo b = CreateTask(Spin, 1, Pri_User, TaskStack);
  CHECK(a > 0 && b > 0);
  Sleep(20);  // the main task comes back only if the loops are preempted
  stopSpinning = true;
  Sleep(2);
  CHECK(spins[0] > 0);
  CHECK(spins[1] > 0);
  CHECK(GetTaskState(a) == Available);
  CHECK(GetTaskState(b) == Available);
}

void HigherPriorityTaskRunsFirst() {
  traceLength = 0;
  CreateTask([](TaskParam) { Mark('H'); }, 0, Higher, TaskStack);
  CreateTask([](TaskParam) { Mark('L'); }, 0, Pri_Nice + 1, TaskStack);
  Mark('m');
  Sleep(2);
  CHECK(TraceIs("mHL"));
}

void EndedTaskIsAvailableAndKilledTaskToo() {
  TaskNo done = CreateTask([](TaskParam) {}, 0, Higher, TaskStack);
  TaskNo sleeper = CreateTask([](TaskParam) { Sleep(1000); }, 0, Higher, TaskStack);
  Reschedule();
  CHECK(GetTaskState(done) == Available);
  CHECK(GetTaskState(sleeper) == Sleeping);
  KillTask(sleeper);
  CHECK(GetTaskState(sleeper) == Available);
}

void CreateTaskRejectsBadArguments() {
  CHECK(CreateTask(nullptr, 0, Pri_User, TaskStack) == CreateBadArgument);
  CHECK(CreateTask([](TaskParam) {}, 0, 0, TaskStack) == CreateBadArgument);
  CHECK(CreateTask([](TaskParam) {}, 0, 10, TaskStack) == CreateBadArgument);
  CHECK(CreateTask([](TaskParam) {}, 0, Pri_User, MinStackSize - 1) == CreateNoMemory);
  CHECK(CreateTask([](TaskParam) {}, 0, Pri_User, 60000) == CreateNoMemory);
}

// ---- Semaphores ------------------------------------------------------------------------

Semaphore sem = nullptr;

template <char C>
void WaitThenMark(TaskParam) {
  SemWait(sem);
  Mark(C);
}

void SemaphoreWakesWaitersInOrder() {
  traceLength = 0;
  CHECK(CreateSem(sem) == SemOK);
  SemClear(sem);
  TaskNo a = CreateTask(WaitThenMark<'A'>, 0, Higher, TaskStack);
  TaskNo b = CreateTask(WaitThenMark<'B'>, 0, Higher, TaskStack);
  Reschedule();
  CHECK(GetTaskState(a) == Waiting && GetTaskState(b) == Waiting);
  CHECK(SemWaiting(sem));
  CHECK(TraceIs(""));
  SemSignal(sem);
  SemSignal(sem);
  Reschedule();
  CHECK(TraceIs("AB"));
  CHECK(SemValue(sem) == 0);
  SemSignal(sem);
  SemSignal(sem);
  CHECK(SemValue(sem) == 2);  // no waiter: the signals are counted
  CHECK(RemoveSem(sem) == SemOK);
  CHECK(sem == nullptr);
}

void RemoveSemRefusesWhileWaitedOn() {
  CreateSem(sem);
  SemClear(sem);
  TaskNo a = CreateTask(WaitThenMark<'X'>, 0, Higher, TaskStack);
  Reschedule();
  CHECK(RemoveSem(sem) == SemHasWaiters);
  CHECK(RemoveSemKill(sem) == SemOK);
  CHECK(GetTaskState(a) == Available);
  CHECK(RemoveSem(sem) == SemNoSem);
}

// ---- Timer list ------------------------------------------------------------------------

template <char C, int Ticks>
void SleepThenMark(TaskParam) {
  Sleep(Ticks);
  Mark(C);
}

void SleepersWakeInOrderOfTheirTimes() {
  traceLength = 0;
  CreateTask(SleepThenMark<'3', 6>, 0, Higher, TaskStack);
  CreateTask(SleepThenMark<'1', 2>, 0, Higher, TaskStack);
  CreateTask(SleepThenMark<'2', 4>, 0, Higher, TaskStack);
  Sleep(10);
  CHECK(TraceIs("123"));
}

void FlagAlarmIncrementsOnceDue() {
  static volatile std::uint8_t flag = 0;
  flag = 0;
  CHECK(SetFlagAlarm(&flag, 3));
  CHECK(flag == 0);
  Sleep(5);
  CHECK(flag == 1);
}

// Ten seconds of sleep at four times the tick rate are ten seconds of the BIOS clock: 182
// BIOS ticks, begun right after one.
void SleepKeepsTheBiosClocksSeconds() {
  SetTickRate(4);
  pc::Word start = pc::PeekWord(pc::Bda(pc::BdaTickCount));
  while (pc::PeekWord(pc::Bda(pc::BdaTickCount)) == start) {
  }
  start = pc::PeekWord(pc::Bda(pc::BdaTickCount));
  Sleep(std::int32_t(SecondsToTicks(10)));
  pc::Word slept = pc::Word(pc::PeekWord(pc::Bda(pc::BdaTickCount)) - start);
  SetTickRate(1);
  CHECK(SecondsToTicks(10) == 182);
  CHECK(slept == 182);
}

// ---- Byte-change watches ---------------------------------------------------------------

volatile std::uint8_t watched = 0;

void EventWaitWakesOnAChange() {
  traceLength = 0;
  watched = 7;
  TaskNo t = CreateTask([](TaskParam) {
    if (EventWait(&watched)) Mark('w');
  }, 0, Higher, TaskStack);
  Reschedule();
  CHECK(GetTaskState(t) == Waiting);
  watched = 7;  // the same value is no change
  Sleep(2);
  CHECK(TraceIs(""));
  watched = 8;
  Sleep(2);
  CHECK(TraceIs("w"));
  CHECK(!EventWait(nullptr));
}

// ---- Resources -------------------------------------------------------------------------

Resource rsc = nullptr;
RscResult otherResult = RscNoRsc;

void ResourceOwnerRequestsAgainOthersWait() {
  traceLength = 0;
  CHECK(CreateRsc(rsc) == RscOK);
  CHECK(RequestRsc(rsc, 0) == RscOK);
  CHECK(RequestRsc(rsc, 0) == RscOK);
  TaskNo busy = CreateTask([](TaskParam) { otherResult = RequestRsc(rsc, 1); }, 0, Higher, TaskStack);
  Reschedule();
  CHECK(otherResult == RscBusy);
  CHECK(GetTaskState(busy) == Available);
  TaskNo waiter = CreateTask([](TaskParam) {
    otherResult = RequestRsc(rsc, 0);
    Mark('r');
    otherResult = ReleaseRsc(rsc);
  }, 0, Higher, TaskStack);
  Reschedule();
  CHECK(GetTaskState(waiter) == Waiting);
  CHECK(ReleaseRsc(rsc) == RscOK);  // one release frees it, whatever the requests
  Reschedule();
  CHECK(TraceIs("r"));
  CHECK(otherResult == RscOK);
  CHECK(rsc->free);
}

void ResourceReleaseByAnotherTaskFails() {
  CreateRsc(rsc);
  RequestRsc(rsc, 0);
  CreateTask([](TaskParam) { otherResult = ReleaseRsc(rsc); }, 0, Higher, TaskStack);
  Reschedule();
  CHECK(otherResult == RscNotOwner);
  CHECK(!rsc->free);
  ReleaseRsc(rsc);
  Resource none = nullptr;
  CHECK(RequestRsc(none, 0) == RscNoRsc);
  CHECK(ReleaseRsc(none) == RscNoRsc);
}

// ---- Vectors and software interrupts ---------------------------------------------------

pc::InterruptHandler oldDos = nullptr;
int dosCallsSeen = 0;

void CountingDosHook(pc::Registers& r) {
  ++dosCallsSeen;
  pc::CallHandler(oldDos, r);
}

pc::Registers DosCall(pc::Word ax, const void* dsdx = nullptr) {
  pc::Registers r;
  r.ax = ax;
  r.dsdx = const_cast<void*>(dsdx);
  rt::MsDos(r);
  return r;
}

// A C++ hook on 21h sees every call and passes results, carry included, back to the caller;
// the vector reads back as the hook, and putting the saved vector back restores the very
// far address DOS had there.
void HookedVectorChainsAndRestores() {
  pc::Word offset = pc::PeekWord({0, 0x21 * 4});
  pc::Word segment = pc::PeekWord({0, 0x21 * 4 + 2});
  pc::Word version = DosCall(0x3000).ax;
  oldDos = rt::GetIntVec(0x21);
  rt::SetIntVec(0x21, CountingDosHook);
  CHECK(rt::GetIntVec(0x21) == CountingDosHook);
  dosCallsSeen = 0;
  CHECK(DosCall(0x3000).ax == version);
  pc::Registers missing = DosCall(0x3D00, "NOSUCH.FIL");
  CHECK(missing.Carry());
  CHECK(missing.ax == 2);  // file not found
  CHECK(!DosCall(0x3000).Carry());
  CHECK(dosCallsSeen == 3);
  rt::SetIntVec(0x21, oldDos);  // this call still passes the hook
  CHECK(pc::PeekWord({0, 0x21 * 4}) == offset);
  CHECK(pc::PeekWord({0, 0x21 * 4 + 2}) == segment);
  int seenWhileHooked = dosCallsSeen;
  CHECK(DosCall(0x3000).ax == version);
  CHECK(dosCallsSeen == seenWhileHooked);
}

// A software interrupt to a C++ handler: the registers go in, and what the handler leaves
// in them, carry and zero among the flags, comes out.
void SoftwareInterruptReachesAHandler() {
  constexpr pc::Byte FreeVector = 0x66;
  pc::InterruptHandler saved = pc::VectorEntry(FreeVector);
  pc::SetVectorEntry(FreeVector, [](pc::Registers& r) {
    r.ax = pc::Word(r.bx + r.cx);
    r.dx = pc::Word(r.si ^ r.di);
    r.SetCarry(r.bp == 1);
    r.SetZero(r.bp != 1);
  });
  for (pc::Word bp : {pc::Word(0), pc::Word(1)}) {
    pc::Registers r;
    r.bx = 0x1234;
    r.cx = 0x1111;
    r.si = 0xF0F0;
    r.di = 0x0FF0;
    r.bp = bp;
    pc::Interrupt(FreeVector, r);
    CHECK(r.ax == 0x2345);
    CHECK(r.dx == 0xFF00);
    CHECK(r.Carry() == (bp == 1));
    CHECK(r.Zero() == (bp != 1));
    CHECK(r.bx == 0x1234 && r.si == 0xF0F0);
  }
  pc::SetVectorEntry(FreeVector, saved);
}

// The disk transfer address, as the DOS task saves and restores it around each switch:
// read back after any number of different addresses, in the data segment or outside it,
// it is the address that was set.
void TransferAddressRoundTrips() {
  pc::Registers r = DosCall(0x2F00);
  pc::Word originalSegment = r.es;
  pc::Word originalOffset = r.bx;
  void* original = r.esbx;
  static char buffer[128];
  pc::Registers set;
  set.ax = 0x1A00;
  set.dsdx = buffer;
  rt::MsDos(set);
  CHECK(DosCall(0x2F00).esbx == buffer);
  for (pc::Word offset = 0x80; offset < 0x80 + 40; offset += 2) {
    pc::Registers outside;
    outside.ax = 0x1A00;
    outside.ds = originalSegment;
    outside.dx = offset;
    rt::MsDos(outside);
    void* saved = DosCall(0x2F00).esbx;
    set.dsdx = buffer;
    rt::MsDos(set);
    pc::Registers back;
    back.ax = 0x1A00;
    back.dsdx = saved;
    rt::MsDos(back);
    pc::Registers now = DosCall(0x2F00);
    CHECK(now.es == originalSegment && now.bx == offset);
  }
  set.dsdx = original;
  rt::MsDos(set);
  pc::Registers restored = DosCall(0x2F00);
  CHECK(restored.es == originalSegment && restored.bx == originalOffset);
}

// ---- Interrupts ------------------------------------------------------------------------

// Known values in every general register and in the zero and carry flags while the timer
// interrupts and switches tasks: each must come back whole from every interrupt. Loops
// until stopSpinning is set; every round that saw a register change counts in
// roundsDamaged (a global: EBP holds a test value, so the counter needs a fixed address,
// and one INC is one instruction whichever task it interrupts).
std::uint32_t roundsDamaged = 0;

void RegisterDamage() {
  asm volatile(
      "pushl %%ebp\n\t"
      "movl $0x11112222, %%eax\n\t"
      "movl $0x33334444, %%ebx\n\t"
      "movl $0x55556666, %%edx\n\t"
      "movl $0x77778888, %%esi\n\t"
      "movl $0x9999AAAA, %%edi\n\t"
      "movl $0xBBBBCCCC, %%ebp\n\t"
      "1:\n\t"
      "cmpl $0x11112222, %%eax\n\t jne 2f\n\t"
      "cmpl $0x33334444, %%ebx\n\t jne 2f\n\t"
      "cmpl $0x55556666, %%edx\n\t jne 2f\n\t"
      "cmpl $0x77778888, %%esi\n\t jne 2f\n\t"
      "cmpl $0x9999AAAA, %%edi\n\t jne 2f\n\t"
      "cmpl $0xBBBBCCCC, %%ebp\n\t jne 2f\n\t"
      "cmpl %%eax, %%eax\n\t"  // zero set, carry clear: an interrupt in the window must keep them
      "nop\n\t nop\n\t nop\n\t nop\n\t nop\n\t nop\n\t nop\n\t nop\n\t"
      "jne 2f\n\t jc 2f\n\t"
      "jmp 3f\n\t"
      "2:\n\t"
      "incl %0\n\t"
      "movl $0x11112222, %%eax\n\t"
      "movl $0x33334444, %%ebx\n\t"
      "movl $0x55556666, %%edx\n\t"
      "movl $0x77778888, %%esi\n\t"
      "movl $0x9999AAAA, %%edi\n\t"
      "movl $0xBBBBCCCC, %%ebp\n\t"
      "3:\n\t"
      "cmpb $0, %1\n\t"
      "je 1b\n\t"
      "popl %%ebp"
      : "+m"(roundsDamaged)
      : "m"(stopSpinning)
      : "eax", "ebx", "ecx", "edx", "esi", "edi", "memory", "cc");
}

void InterruptsKeepEveryRegister() {
  stopSpinning = false;
  roundsDamaged = 0;
  TaskNo a = CreateTask([](TaskParam) { RegisterDamage(); }, 0, Pri_User, TaskStack);
  TaskNo b = CreateTask([](TaskParam) { RegisterDamage(); }, 0, Pri_User, TaskStack);
  Sleep(20);  // the timer interrupts each loop about ten times meanwhile
  stopSpinning = true;
  while (GetTaskState(a) != Available || GetTaskState(b) != Available) Sleep(2);
  CHECK(roundsDamaged == 0);
}

// ---- Stacks ------------------------------------------------------------------------------

volatile bool stopPolling = false;
int deepestUse = 0;

// Bytes of a task's counted block that were ever written: the block starts zeroed.
int StackUse(TaskNo t) {
  const TaskRec& task = TaskTable[t];
  std::size_t untouched = 0;
  while (untouched < task.stackBytes && task.stackBlock[untouched] == 0) ++untouched;
  return int(task.stackBytes - untouched);
}

// A task that polls the keyboard through the BIOS and gives up the processor, preempted by
// the timer meanwhile, the way the programs' input tasks run.
void PollingTaskStaysInsideItsStack() {
  stopPolling = false;
  TaskNo t = CreateTask([](TaskParam) {
    while (!stopPolling) {
      rt::KeyPressed();
      Reschedule();
    }
    Sleep(100000);
  }, 0, Pri_User, 500);
  Sleep(40);
  stopPolling = true;
  Sleep(2);
  deepestUse = StackUse(t);
  CHECK(pc::StackGuardIntact(TaskTable[t].stackBlock - pc::StackGuardSize));
  CHECK(GetTaskState(t) == Sleeping);
  KillTask(t);
}

// ---- Capacity ------------------------------------------------------------------------

// How many tasks with stacks of a size the heap holds next to the kernel and the main and
// idle tasks (a measurement: docs/realpc.md's capacity table).
int TasksThatFit(std::uint16_t stackSize) {
  static TaskNo made[MaxTasks];
  int n = 0;
  while (n < MaxTasks) {
    TaskNo t = CreateTask([](TaskParam) { Sleep(100000); }, 0, Higher, stackSize);
    if (t < 0) break;
    made[n++] = t;
  }
  for (int i = 0; i < n; ++i) KillTask(made[i]);
  return n;
}

// Forty-eight tasks of 500 bytes beside the main and the idle task: the table's fifty.
void FiftyTasksOf500BytesFit() { CHECK(TasksThatFit(500) == MaxTasks - 2); }

// ---- The run -----------------------------------------------------------------------------

struct Case {
  const char* name;
  void (*run)();
};

const Case Cases[] = {
    {"timer preempts busy loops", TimerPreemptsBusyLoops},
    {"higher priority task runs first", HigherPriorityTaskRunsFirst},
    {"ended and killed tasks are available", EndedTaskIsAvailableAndKilledTaskToo},
    {"CreateTask rejects bad arguments", CreateTaskRejectsBadArguments},
    {"semaphore wakes waiters in order", SemaphoreWakesWaitersInOrder},
    {"RemoveSem refuses while waited on", RemoveSemRefusesWhileWaitedOn},
    {"sleepers wake in order of their times", SleepersWakeInOrderOfTheirTimes},
    {"flag alarm increments once due", FlagAlarmIncrementsOnceDue},
    {"sleep keeps the BIOS clock's seconds", SleepKeepsTheBiosClocksSeconds},
    {"EventWait wakes on a change", EventWaitWakesOnAChange},
    {"resource owner requests again, others wait", ResourceOwnerRequestsAgainOthersWait},
    {"resource release by another task fails", ResourceReleaseByAnotherTaskFails},
    {"hooked vector chains and restores", HookedVectorChainsAndRestores},
    {"software interrupt reaches a handler", SoftwareInterruptReachesAHandler},
    {"transfer address round-trips", TransferAddressRoundTrips},
    {"interrupts keep every register and flag", InterruptsKeepEveryRegister},
    {"polling task stays inside its stack", PollingTaskStaysInsideItsStack},
    {"fifty tasks of 500 bytes fit", FiftyTasksOf500BytesFit},
};

void MainBlock() {
  std::int32_t heapAtStart = rt::HeapTotalFree();
  InitKernel();
  rt::PrintLn("heap free at start: ", heapAtStart, " bytes; after the kernel: ", rt::HeapTotalFree());
  int passed = 0;
  int failed = 0;
  for (const Case& c : Cases) {
    failure = nullptr;
    // The case's name first: a run that never comes back leaves it on the screen.
    rt::Print("run  ", c.name, '\r');
    c.run();
    if (failure) {
      ++failed;
      rt::PrintLn("FAIL ", c.name, ": ", failure, " (line ", failedLine, ")");
    } else {
      ++passed;
      rt::PrintLn("ok   ", c.name);
    }
  }
  for (std::uint16_t size : {100, 300, 500, 1024}) {
    rt::PrintLn("tasks with ", int(size), "-byte stacks that fit: ", TasksThatFit(size));
  }
  rt::PrintLn("deepest use of a polling task's stack: ", deepestUse, " bytes");
  rt::PrintLn(passed, " passed, ", failed, " failed");
  rt::Halt(failed ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  return rt::ProgramMain(argc, argv, {"kerntest", "Kernel tests on a real PC"}, MainBlock);
}
