// Every service that allocates, tried with the heap squeezed to each size from nothing up
// to what it needs (one granule at a time): below its need it gives its documented failure
// result and leaves the heap's totals exactly as they were; at its need it succeeds, and
// undoing it gives every byte back. A wrong "is there room" test shows up as run-time
// error 203 ending the case, a partial allocation as a leak at some step.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kernel/audit.h"
#include "kernel/internal.h"
#include "memguard/heapguard.h"
#include "pipe/pipe.h"
#include "virtualpc/devices/pit.h"
#include "port/runtime/heap.h"
#include "port/runtime/text.h"
#include "queue/queue.h"
#include "tests/reliability/squeeze.h"
#include "tests/kernel/kernel_machine.h"

using namespace kernel;

namespace {

using reliability::Squeeze;

struct Service {
  const char* name;
  bool (*attempt)();  // true: it got what it needed; false: its documented failure
  void (*undo)();     // after a success, with the heap given back: release what it took
  std::size_t keptAfterUndo;  // bytes a success keeps for good (resources are never removed)
  // Sizes at which the service ends the program by design instead of failing, skipped by
  // the sweep and tried on their own: [start, start + length).
  std::size_t (*haltingFrom)() = nullptr;
  std::size_t haltingLength = 0;
};

// A new pipe takes its record and ring, then six semaphores, then the node of the list of
// pipes; a heap with room for all but the node ends the program with the queue's message.
std::size_t PipeListNodeDue() {
  return rt::HeapBlockSize(sizeof(oxpipe::PipeRec)) + rt::HeapBlockSize(256) +
         6 * rt::HeapBlockSize(sizeof(SemRec));
}

Semaphore semaphore = nullptr;
Resource resource = nullptr;
TaskNo task = 0;
volatile std::uint8_t alarmFlag = 0;
queue::QueueRec queueUnderTest;
int element = 0;
rt::TextRec pipeFile;

void Forever(TaskParam) {
  for (;;) Reschedule();
}

const Service Services[] = {
    {"CreateTask",
     [] {
       task = CreateTask(Forever, 0, 1, 500);
       EXPECT_TRUE(task > 0 || task == CreateNoMemory) << task;
       return task > 0;
     },
     [] { KillTask(task); }, 0},
    {"CreateSem",
     [] {
       SemResult r = CreateSem(semaphore);
       EXPECT_TRUE(r == SemOK || (r == SemNoMemory && semaphore == nullptr));
       return r == SemOK;
     },
     [] { EXPECT_EQ(RemoveSem(semaphore), SemOK); }, 0},
    {"CreateRsc",
     [] {
       RscResult r = CreateRsc(resource);
       EXPECT_TRUE(r == RscOK || r == RscNoMemory);
       return r == RscOK;
     },
     [] {}, rt::HeapBlockSize(sizeof(RscRec))},
    {"Sleep",
     [] {
       // Without its timer entry the call returns at once, before any tick.
       const std::uint64_t ticks = pc::TimerTicksRaised();
       Sleep(3);
       return pc::TimerTicksRaised() != ticks;
     },
     [] {}, 0},
    {"SetFlagAlarm",
     [] {
       alarmFlag = 0;
       return SetFlagAlarm(&alarmFlag, 2);
     },
     [] {
       while (alarmFlag == 0) pc::HaltUntilInterrupt();
     },
     0},
    {"AppendQueue",
     [] {
       bool appended = queue::AppendQueue(queueUnderTest, &element);
       EXPECT_EQ(queueUnderTest.first != nullptr, appended);
       return appended;
     },
     [] { queue::RemoveFromQueue(queueUnderTest, &element); }, 0},
    {"AssignPipe",
     [] { return oxpipe::AssignPipe(pipeFile, "SQUEEZED", 256, 0, false); },
     [] {
       // The pipe is deleted with the close of its last file.
       rt::RewriteText(pipeFile);
       rt::CloseText(pipeFile);
     },
     0, PipeListNodeDue, rt::HeapBlockSize(sizeof(queue::QueueNode))},
};

void PrintTo(const Service& s, std::ostream* out) { *out << s.name; }

struct Sweep {
  int failures = 0;
  int leaks = 0;
  int unsoundAudits = 0;
  bool succeeded = false;
  std::size_t neededSpare = 0;
  std::int32_t freeAtStart = 0;
  std::int32_t freeAtEnd = 0;
};
Sweep sweep;
Service service;

void BootUnits() {
  InitKernel();
  memguard::InstallHeapGuard();
  oxpipe::InitPipeUnit();
  ASSERT_TRUE(queue::InitQueue(queueUnderTest));
}

bool HaltsAt(const Service& s, std::size_t spare) {
  return s.haltingFrom != nullptr && spare >= s.haltingFrom() && spare < s.haltingFrom() + s.haltingLength;
}

void SweepService() {
  BootUnits();
  sweep.freeAtStart = rt::HeapTotalFree();
  Squeeze squeeze;
  for (std::size_t spare = 0; spare < (1u << 20); spare += rt::HeapGranule) {
    if (HaltsAt(service, spare)) continue;
    squeeze.Leave(spare);
    const std::int32_t before = rt::HeapTotalFree();
    const bool ok = service.attempt();
    if (!ok) {
      ++sweep.failures;
      sweep.leaks += rt::HeapTotalFree() != before;
      sweep.unsoundAudits += !AuditKernel() || !rt::HeapConsistent();
      squeeze.Undo();
      continue;
    }
    squeeze.Undo();
    service.undo();
    sweep.succeeded = true;
    sweep.neededSpare = spare;
    break;
  }
  sweep.freeAtEnd = rt::HeapTotalFree();
}

class Exhaustion : public ::testing::TestWithParam<Service> {};

TEST_P(Exhaustion, FailsAsDocumentedAtEverySizeBelowItsNeedAndLeaksNothing) {
  service = GetParam();
  const int exitCode = kt::Run(SweepService);
  RecordProperty("sizes_tried", sweep.failures + 1);
  RecordProperty("bytes_needed", int(sweep.neededSpare));
  EXPECT_EQ(exitCode, 0) << "the service ended the program (203: it allocated without room)";
  EXPECT_TRUE(sweep.succeeded);
  EXPECT_GT(sweep.failures, 0);
  EXPECT_EQ(sweep.leaks, 0) << "failed attempts that kept heap";
  EXPECT_EQ(sweep.unsoundAudits, 0);
  EXPECT_EQ(std::size_t(sweep.freeAtStart - sweep.freeAtEnd), service.keptAfterUndo);
}

TEST(Exhaustion, NewPipeWithoutRoomForItsListNodeEndsTheProgramWithTheQueueMessage) {
  kt::Boot boot;
  boot.transcript = ::testing::TempDir() + "pipenode.txt";
  const int exitCode = kt::Run(
      [] {
        BootUnits();
        Squeeze squeeze;
        squeeze.Leave(PipeListNodeDue());
        oxpipe::AssignPipe(pipeFile, "SQUEEZED", 256, 0, false);
        ADD_FAILURE() << "AssignPipe returned";
      },
      boot);
  EXPECT_EQ(exitCode, 1);
  EXPECT_NE(kt::ReadFile(boot.transcript).find("\aQueue: Not enough memory\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Services, Exhaustion, ::testing::ValuesIn(Services),
                         [](const ::testing::TestParamInfo<Service>& info) { return std::string(info.param.name); });

}  // namespace
