// Several preemptive tasks use the heap at once, in real time: through the guard, the heap
// stays sound and no task ever sees another task's bytes in its blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>

#include "kernel/kernel.h"
#include "memguard/heapguard.h"
#include "port/runtime/heap.h"
#include "port/runtime/pstring.h"
#include "tests/memguard/machine.h"

namespace {

constexpr int Workers = 6;
constexpr int BlocksPerWorker = 24;
constexpr std::uint16_t RunSeconds = 3;

class Record : public rt::HeapObject {
 public:
  explicit Record(std::uint8_t owner) { rt::BlockFill(bytes, sizeof bytes, owner); }
  bool Intact(std::uint8_t owner) const {
    for (std::uint8_t b : bytes) {
      if (b != owner) return false;
    }
    return true;
  }

 private:
  std::uint8_t bytes[72];
};

struct Block {
  std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  Record* record = nullptr;
};

// One slot per worker: a read-modify-write of a shared counter can be preempted.
volatile bool Stop = false;
volatile bool Finished[Workers + 1] = {};
volatile int Corrupted[Workers + 1] = {};
volatile long Operations[Workers + 1] = {};
bool HeapSound = false;
bool AllMemoryBack = false;

bool Filled(const Block& b, std::uint8_t owner) {
  for (std::size_t i = 0; i < b.size; ++i) {
    if (b.bytes[i] != owner) return false;
  }
  return true;
}

// A small generator per task: the run time's random generator is one shared state.
std::uint32_t Next(std::uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return state >> 8;
}

void Release(Block& b, std::uint8_t owner) {
  if (b.bytes) {
    if (!Filled(b, owner)) Corrupted[owner] = Corrupted[owner] + 1;
    rt::HeapRelease(b.bytes, b.size);
    b.bytes = nullptr;
  }
  if (b.record) {
    if (!b.record->Intact(owner)) Corrupted[owner] = Corrupted[owner] + 1;
    delete b.record;
    b.record = nullptr;
  }
}

void Worker(kernel::TaskParam parameter) {
  const auto owner = std::uint8_t(parameter);
  std::uint32_t state = owner * 7919u;
  Block blocks[BlocksPerWorker];
  while (!Stop) {
    Block& b = blocks[Next(state) % BlocksPerWorker];
    Release(b, owner);
    if (Next(state) % 2) {
      b.size = 1 + Next(state) % 300;
      b.bytes = static_cast<std::uint8_t*>(rt::HeapAllocate(b.size));
      rt::BlockFill(b.bytes, b.size, owner);
    } else {
      b.record = new (std::nothrow) Record(owner);
    }
    rt::HeapTotalFree();
    Operations[owner] = Operations[owner] + 1;
  }
  for (Block& b : blocks) Release(b, owner);
  Finished[owner] = true;
}

int FinishedCount() {
  int n = 0;
  for (int i = 1; i <= Workers; ++i) n += Finished[i] ? 1 : 0;
  return n;
}

template <typename T>
long Sum(const volatile T (&values)[Workers + 1]) {
  long sum = 0;
  for (int i = 1; i <= Workers; ++i) sum += values[i];
  return sum;
}

void StressBody() {
  kernel::InitKernel();
  memguard::InstallHeapGuard();
  kernel::SetTickRate(20);  // many more preemptions per second than the standard rate
  const std::int32_t freeAtStart = rt::HeapTotalFree();
  for (int i = 1; i <= Workers; ++i) kernel::CreateTask(Worker, kernel::TaskParam(i), kernel::Pri_User, 4096);
  kernel::Sleep(std::int32_t(kernel::SecondsToTicks(RunSeconds)));
  Stop = true;
  while (FinishedCount() < Workers) kernel::Sleep(1);
  HeapSound = rt::HeapConsistent();
  // The stacks of the ended tasks went back too; only the workers' blocks are counted.
  AllMemoryBack = rt::HeapTotalFree() >= freeAtStart;
}

TEST(HeapGuardStress, ConcurrentTasksKeepTheHeapSound) {
  ASSERT_EQ(testing_support::RunMachine(StressBody, {.deterministic = false}), 0);
  EXPECT_EQ(FinishedCount(), Workers);
  EXPECT_EQ(Sum(Corrupted), 0);
  EXPECT_GT(Sum(Operations), 1000);
  EXPECT_TRUE(HeapSound);
  EXPECT_TRUE(AllMemoryBack);
}

}  // namespace
