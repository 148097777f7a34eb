// A soak under a 1 kHz timer: 40 tasks that create and kill short-lived tasks, sleep,
// signal and wait, hold a resource, move bytes through pipes and allocate at random, for
// a few seconds (OXBOW_SOAK_SECONDS, 6 unless set; the same paths as a minute-long run).
// Checked: the kernel audit and the heap's consistency at random points from tasks and
// from the timer list, every byte through every pipe in order, every heap block's
// contents, every worker finishing, and at the end an empty table and the heap's totals
// back where they started.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/audit.h"
#include "kernel/internal.h"
#include "memguard/heapguard.h"
#include "pipe/internal.h"
#include "virtualpc/cpu/diagnostics.h"
#include "virtualpc/devices/pit.h"
#include "port/machine/stack.h"
#include "port/runtime/heap.h"
#include "port/runtime/text.h"
#include "tests/kernel/kernel_machine.h"

using namespace kernel;

namespace {

constexpr int Workers = 40;
constexpr int PipePairs = 4;  // 8 of the workers: a writer and a reader per pipe
constexpr int PoolSemaphores = 8;
constexpr std::uint16_t TickMultiplier = 55;  // 18 * 55 = 990 ticks a second
constexpr std::uint16_t WorkerStack = 3000;
constexpr std::uint16_t ChildStack = 1500;

// Outcomes, written by tasks, read by the test after the machine is off.
struct Figures {
  long actions = 0;
  long created = 0;
  long tableFull = 0;
  long killed = 0;
  long childrenEnded = 0;
  long sleeps = 0;
  long waits = 0;
  long signals = 0;
  long rscHolds = 0;
  long allocations = 0;
  long corruptBlocks = 0;
  long audits = 0;
  long failedAudits = 0;
  long pipeBytes = 0;
  long pipeErrors = 0;
  int workersDone = 0;
  std::uint64_t ticks = 0;
  const char* firstFinding = nullptr;
  TaskNo findingTask = 0;
  bool endAudit = false;
  bool endHeapSound = false;
  std::int32_t freeAtStart = 0;
  std::int32_t freeAtEnd = 0;
  int tasksLeft = 0;
};
Figures figures;

// Counters are bumped from many tasks: one kernel-held step each.
void Bump(long& counter) {
  EnterKernel();
  ++counter;
  LeaveKernel();
}

struct Random {
  std::uint32_t state;
  std::uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  std::uint32_t Below(std::uint32_t n) { return Next() % n; }
};

std::uint64_t deadline = 0;
bool Expired() { return pc::TimerTicksRaised() >= deadline; }

Semaphore pool[PoolSemaphores];
Semaphore never = nullptr;  // children wait on it until they are killed
Resource shared = nullptr;
volatile std::uint8_t seldom = 0;  // byte-change watchers wait on it
TaskNo fixedTasks[MaxTasks + 1];   // 1 for every task that is not a child

void RecordAudit(bool withHeap = true) {
  AuditFinding finding;
  bool sound = AuditKernel(&finding);
  EnterKernel();
  const bool heapSound = !withHeap || rt::HeapConsistent();
  ++figures.audits;
  if (!sound || !heapSound) {
    ++figures.failedAudits;
    if (figures.firstFinding == nullptr) {
      figures.firstFinding = sound ? "heap inconsistent" : finding.rule;
      figures.findingTask = finding.task;
    }
  }
  LeaveKernel();
}

// From the timer list, on the scheduler stack, in the middle of whatever the tasks do.
// The heap is walked only when no task is inside the heap manager (the heap guard holds
// the exclusive flag there, and the tick services still run).
void AuditAlarm(TaskParam) { RecordAudit(!KernelFlags.exclusive); }

// --- Children: short lives, killed or not -------------------------------------------------

enum class ChildKind : std::uint32_t { Returns, Sleeps, WaitsForever, Watches, Spins, Count };

void Child(TaskParam param) {
  Random r{std::uint32_t(param) | 1u};
  switch (ChildKind(param % std::uint32_t(ChildKind::Count))) {
    case ChildKind::Returns:
      for (std::uint32_t i = r.Below(5); i > 0; --i) Reschedule();
      break;
    case ChildKind::Sleeps:
      Sleep(std::int32_t(1 + r.Below(8)));
      break;
    case ChildKind::WaitsForever:
      SemWait(never);
      break;
    case ChildKind::Watches:
      EventWait(&seldom);
      break;
    case ChildKind::Spins: {
      volatile std::uint32_t sum = 0;
      for (std::uint32_t i = r.Below(500000); i > 0 && !Expired(); --i) sum = sum + i;
      break;
    }
    case ChildKind::Count:
      break;
  }
  Bump(figures.childrenEnded);
}

void Spawn(Random& r) {
  TaskNo n = CreateTask(Child, r.Next(), Priority(2 + r.Below(6)), ChildStack);
  if (n == CreateTableFull) {
    Bump(figures.tableFull);
  } else if (n > 0) {
    Bump(figures.created);
  }
}

// Every slot that is not one of the fixed tasks holds a child or nothing: the first child
// found from a random slot on.
void KillAChild(Random& r) {
  const TaskNo start = TaskNo(r.Below(MaxTasks));
  for (TaskNo i = 0; i < MaxTasks; ++i) {
    const TaskNo n = TaskNo(1 + (start + i) % MaxTasks);
    if (fixedTasks[n] || GetTaskState(n) == Available) continue;
    KillTask(n);
    Bump(figures.killed);
    return;
  }
}

// --- Workers ------------------------------------------------------------------------------

struct Blocks {
  static constexpr int Max = 4;
  std::uint8_t* block[Max] = {};
  std::size_t size[Max] = {};
  std::uint8_t mark = 0;

  void Churn(Random& r) {
    int i = int(r.Below(Max));
    if (block[i] != nullptr) {
      Release(i);
      return;
    }
    size[i] = 16 + r.Below(2000);
    block[i] = static_cast<std::uint8_t*>(rt::HeapAllocate(size[i]));
    std::memset(block[i], mark, size[i]);
    Bump(figures.allocations);
  }
  void Release(int i) {
    for (std::size_t k = 0; k < size[i]; ++k) {
      if (block[i][k] != mark) {
        Bump(figures.corruptBlocks);
        break;
      }
    }
    rt::HeapRelease(block[i], size[i]);
    block[i] = nullptr;
  }
  void ReleaseAll() {
    for (int i = 0; i < Max; ++i) {
      if (block[i] != nullptr) Release(i);
    }
  }
};

void Act(Random& r, Blocks& blocks) {
  switch (r.Below(16)) {
    case 0:
    case 1:
      Spawn(r);
      break;
    case 2:
    case 3:
      KillAChild(r);
      break;
    case 4:
    case 5:
      Sleep(std::int32_t(1 + r.Below(4)));
      Bump(figures.sleeps);
      break;
    case 6:
      SemWait(pool[r.Below(PoolSemaphores)]);
      Bump(figures.waits);
      break;
    case 7:
      SemSignal(pool[r.Below(PoolSemaphores)]);
      Bump(figures.signals);
      break;
    case 8:
      if (RequestRsc(shared, std::uint8_t(r.Below(2))) == RscOK) {
        Reschedule();
        ReleaseRsc(shared);
        Bump(figures.rscHolds);
      }
      break;
    case 9:
      seldom = std::uint8_t(seldom + 1);
      break;
    case 10:
      RecordAudit();
      break;
    case 11:
      SetAlarm(AuditAlarm, std::int32_t(1 + r.Below(50)), 0, true);
      break;
    case 12:
      SetMyPriority(Priority(3 + r.Below(5)));
      break;
    default: {
      // Work without a call into the kernel, for the timer to preempt.
      volatile std::uint32_t sum = 0;
      for (std::uint32_t i = r.Below(20000); i > 0; --i) sum = sum + i;
      blocks.Churn(r);
    }
  }
  Bump(figures.actions);
}

void Finished() {
  EnterKernel();
  ++figures.workersDone;
  LeaveKernel();
}

void ChaosWorker(TaskParam id) {
  Random r{std::uint32_t(0x9E3779B9u * (id + 1))};
  Blocks blocks;
  blocks.mark = std::uint8_t(id);
  while (!Expired()) Act(r, blocks);
  blocks.ReleaseAll();
  Finished();
}

// --- Pipe pairs: every byte arrives, in order -----------------------------------------------

rt::TextRec pipeOut[PipePairs], pipeIn[PipePairs];
volatile bool writerClosed[PipePairs];
long written[PipePairs];

char SequenceByte(long n) { return char('A' + n % 26); }

// The pipes are driven through their device functions, as the text operations call them:
// the run time's I/O result is one value for the whole program, and tasks that do not
// take it after every operation would make each other's operations fail.
void PipeWriter(TaskParam pair) {
  Random r{std::uint32_t(0xABCDu + pair)};
  rt::TextRec& f = pipeOut[pair];
  long n = 0;
  while (!Expired()) {
    const rt::Word length = rt::Word(1 + r.Below(f.bufferSize));
    for (rt::Word i = 0; i < length; ++i) f.bufferPtr[i] = std::uint8_t(SequenceByte(n + long(i)));
    f.bufferPos = length;
    if (oxpipe::PipeWrite(f) != rt::IoOk) {
      Bump(figures.pipeErrors);
      break;
    }
    n += long(length);
    if (r.Below(4) == 0) Sleep(1);
  }
  written[pair] = n;
  writerClosed[pair] = true;
  oxpipe::PipeClose(f);
  Finished();
}

// A read fails only once the writer has closed and the pipe is empty.
void PipeReader(TaskParam pair) {
  rt::TextRec& f = pipeIn[pair];
  long n = 0;
  long errors = 0;
  while (oxpipe::PipeRead(f) == rt::IoOk) {
    for (rt::Word i = 0; i < f.bufferEnd; ++i) {
      errors += char(f.bufferPtr[i]) != SequenceByte(n);
      ++n;
    }
  }
  errors += !writerClosed[pair];
  oxpipe::PipeClose(f);
  EnterKernel();
  figures.pipeBytes += n;
  figures.pipeErrors += errors + (n != written[pair]);
  LeaveKernel();
  Finished();
}

void OpenPipes() {
  for (int i = 0; i < PipePairs; ++i) {
    char name[] = "SOAK0";
    name[4] = char('0' + i);
    // Reads fail when the writer has gone (failAlone), which ends the reader.
    ASSERT_TRUE(oxpipe::AssignPipe(pipeOut[i], name, 512, 0, true));
    rt::RewriteText(pipeOut[i]);
    ASSERT_TRUE(oxpipe::AssignPipe(pipeIn[i], name, 512, 0, true));
    rt::ResetText(pipeIn[i]);
  }
}

// Wakes whoever waits on a pool semaphore, so no wait lasts longer than a tick or two.
void Pulse(TaskParam) {
  for (;;) {
    Sleep(1);
    for (Semaphore s : pool) {
      if (SemWaiting(s)) SemSignal(s);
    }
  }
}

void Fix(TaskNo n) {
  ASSERT_GT(n, 0);
  fixedTasks[n] = 1;
}

long SoakSeconds() {
  const char* text = std::getenv("OXBOW_SOAK_SECONDS");
  long seconds = text ? std::strtol(text, nullptr, 10) : 0;
  return seconds > 0 ? seconds : 6;
}

void Soak() {
  InitKernel();
  memguard::InstallHeapGuard();
  oxpipe::InitPipeUnit();
  SetTickRate(TickMultiplier);
  ASSERT_EQ(CreateRsc(shared), RscOK);  // resources stay for good
  figures.freeAtStart = rt::HeapTotalFree();
  for (Semaphore& s : pool) ASSERT_EQ(CreateSem(s), SemOK);
  ASSERT_EQ(CreateSem(never), SemOK);
  SemClear(never);
  OpenPipes();
  fixedTasks[IdleTaskNo] = fixedTasks[MainTask] = 1;
  const std::uint64_t start = pc::TimerTicksRaised();
  deadline = start + std::uint64_t(SoakSeconds()) * 18 * TickMultiplier;
  SetMyPriority(Pri_Kernel);
  TaskNo pulse = CreateTask(Pulse, 0, 8, WorkerStack);
  Fix(pulse);
  for (TaskParam i = 0; i < PipePairs; ++i) {
    Fix(CreateTask(PipeWriter, i, 5, WorkerStack));
    Fix(CreateTask(PipeReader, i, 5, WorkerStack));
  }
  for (TaskParam i = 0; i < Workers - 2 * PipePairs; ++i) {
    Fix(CreateTask(ChaosWorker, i, Priority(3 + i % 5), WorkerStack));
  }
  while (figures.workersDone < Workers) Sleep(20);
  figures.ticks = pc::TimerTicksRaised() - start;
  KillTask(pulse);
  for (TaskNo n = 1; n <= MaxTasks; ++n) {
    if (!fixedTasks[n]) KillTask(n);
  }
  // Entries and watches left by killed tasks come due or are dropped.
  seldom = std::uint8_t(seldom + 1);
  Sleep(100);
  for (TaskNo n = 1; n <= MaxTasks; ++n) figures.tasksLeft += GetTaskState(n) != Available;
  figures.endAudit = AuditKernel();
  for (Semaphore& s : pool) RemoveSem(s);
  RemoveSem(never);
  figures.endHeapSound = rt::HeapConsistent();
  figures.freeAtEnd = rt::HeapTotalFree();
}

TEST(Soak, FortyTasksAtOneKilohertzLoseNothing) {
  kt::Boot boot;
  boot.deterministic = false;
  EXPECT_EQ(kt::Run(Soak, boot), 0);
  const Figures& f = figures;
  for (auto [name, value] : {std::pair{"actions", f.actions}, {"created", f.created}, {"killed", f.killed},
                             {"table_full", f.tableFull}, {"allocations", f.allocations},
                             {"audits", f.audits}, {"pipe_bytes", f.pipeBytes}, {"ticks", long(f.ticks)}}) {
    RecordProperty(name, std::to_string(value));
  }
  // Every interrupt of the idle task arrives in its halt and every worker is preempted
  // anywhere: the platform's frames below the counted blocks never used up a reserve.
  const std::size_t reserveUse = pc::DeepestReserveUse();
  RecordProperty("deepest_reserve_use", std::to_string(reserveUse));
  EXPECT_GT(reserveUse, 0u);
  EXPECT_LT(reserveUse, pc::StackReserve());
  EXPECT_EQ(f.workersDone, Workers) << "a worker was lost";
  EXPECT_EQ(f.failedAudits, 0) << (f.firstFinding ? f.firstFinding : "") << " task " << f.findingTask;
  EXPECT_EQ(f.corruptBlocks, 0);
  EXPECT_EQ(f.pipeErrors, 0);
  EXPECT_TRUE(f.endAudit);
  EXPECT_TRUE(f.endHeapSound);
  EXPECT_EQ(f.tasksLeft, 2) << "only the idle and the main task remain";
  EXPECT_EQ(f.freeAtEnd, f.freeAtStart) << "heap lost";
  // The load really happened.
  EXPECT_GT(f.created, 100);
  EXPECT_GT(f.killed, 10);
  EXPECT_GT(f.audits, 20);
  EXPECT_GT(f.pipeBytes, 10000);
}

}  // namespace
