// The heap guard on the run time's real entry points.
#include "memguard/heapguard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>

#include "kernel/internal.h"
#include "virtualpc/devices/pit.h"
#include "port/runtime/exit.h"
#include "port/runtime/heap.h"
#include "port/runtime/pstring.h"
#include "tests/memguard/machine.h"

namespace {

using testing_support::RunMachine;

struct Flags {
  bool exclusive = false;
  bool kernelBusy = false;
};

Flags CurrentFlags() {
  const kernel::KernelFlagsRec* flags = kernel::GetKernelFlags();
  return {flags->exclusive, flags->kernelBusy};
}

// A heap object as a unit would have one.
class Sample : public rt::HeapObject {
 public:
  std::uint64_t payload[4] = {1, 2, 3, 4};
};

// Recording routines put into the entries before the guard wraps them: they see what the
// real routine sees while a wrapper calls it.
struct Observation {
  int calls = 0;
  Flags during;
  bool entryHeldRoutine = false;  // the entry held this routine, not the wrapper
};
Observation Seen;

template <auto Field>
struct Recorder;

template <typename R, typename... A, R (*rt::HeapEntryPoints::*Field)(A...)>
struct Recorder<Field> {
  static R Call(A... args) {
    ++Seen.calls;
    Seen.during = CurrentFlags();
    Seen.entryHeldRoutine = rt::HeapEntry.*Field == &Call;
    return (rt::HeapRoutines.*Field)(args...);
  }
  static void Install() { rt::HeapEntry.*Field = &Call; }
};

void InstallRecorders() {
  Recorder<&rt::HeapEntryPoints::allocate>::Install();
  Recorder<&rt::HeapEntryPoints::release>::Install();
  Recorder<&rt::HeapEntryPoints::totalFree>::Install();
  Recorder<&rt::HeapEntryPoints::largestFree>::Install();
  Recorder<&rt::HeapEntryPoints::construct>::Install();
  Recorder<&rt::HeapEntryPoints::destruct>::Install();
}

// --- Entry points -------------------------------------------------------------------------

rt::HeapEntryPoints EntriesAfterInstall;
rt::HeapEntryPoints EntriesAfterDirectRemoval;
rt::ExitProcedure HeadAfterInstall = nullptr;
rt::ExitProcedure HeadAfterRemoval = nullptr;
rt::ExitProcedure HeadBeforeInstall = nullptr;

void InstallThenEnd() {
  kernel::InitKernel();
  HeadBeforeInstall = rt::ExitChainHead;
  memguard::InstallHeapGuard();
  memguard::InstallHeapGuard();  // a second installation must not wrap the wrappers
  EntriesAfterInstall = rt::HeapEntry;
  HeadAfterInstall = rt::ExitChainHead;
}

TEST(HeapGuardEntries, PointAtTheWrappersAfterInstallAndAtTheRoutinesAfterTheExitChain) {
  ASSERT_EQ(RunMachine(InstallThenEnd), 0);
  EXPECT_EQ(EntriesAfterInstall.allocate, &memguard::GuardedAllocate);
  EXPECT_EQ(EntriesAfterInstall.release, &memguard::GuardedFree);
  EXPECT_EQ(EntriesAfterInstall.totalFree, &memguard::GuardedTotalFree);
  EXPECT_EQ(EntriesAfterInstall.largestFree, &memguard::GuardedLargestFree);
  EXPECT_EQ(EntriesAfterInstall.construct, &memguard::GuardedConstruct);
  EXPECT_EQ(EntriesAfterInstall.destruct, &memguard::GuardedDestruct);
  EXPECT_EQ(HeadAfterInstall, &memguard::RemoveHeapGuard);
  EXPECT_NE(HeadBeforeInstall, nullptr) << "the kernel's exit procedure was expected below";

  EXPECT_EQ(rt::HeapEntry.allocate, rt::HeapRoutines.allocate);
  EXPECT_EQ(rt::HeapEntry.release, rt::HeapRoutines.release);
  EXPECT_EQ(rt::HeapEntry.totalFree, rt::HeapRoutines.totalFree);
  EXPECT_EQ(rt::HeapEntry.largestFree, rt::HeapRoutines.largestFree);
  EXPECT_EQ(rt::HeapEntry.construct, rt::HeapRoutines.construct);
  EXPECT_EQ(rt::HeapEntry.destruct, rt::HeapRoutines.destruct);
}

void InstallThenRemoveDirectly() {
  kernel::InitKernel();
  HeadBeforeInstall = rt::ExitChainHead;
  InstallRecorders();
  memguard::InstallHeapGuard();
  memguard::RemoveHeapGuard();
  EntriesAfterDirectRemoval = rt::HeapEntry;
  HeadAfterRemoval = rt::ExitChainHead;
}

// Removal gives back what the entries held before, even when that was not the run time's
// own routine, and hands the exit chain on to the procedure below.
TEST(HeapGuardEntries, RemovalRestoresWhatWasThereAndTheChainBelow) {
  ASSERT_EQ(RunMachine(InstallThenRemoveDirectly), 0);
  EXPECT_EQ(EntriesAfterDirectRemoval.allocate, &Recorder<&rt::HeapEntryPoints::allocate>::Call);
  EXPECT_EQ(EntriesAfterDirectRemoval.destruct, &Recorder<&rt::HeapEntryPoints::destruct>::Call);
  EXPECT_EQ(HeadAfterRemoval, HeadBeforeInstall);
}

// --- Flags around a guarded call ------------------------------------------------------------

enum class Operation { Allocate, Free, TotalFree, LargestFree, Construct, Destruct };

struct FlagCase {
  Operation operation;
  bool exclusiveBefore;
};

FlagCase Current;
Observation SeenInCall;
Flags FlagsAfterCall;

// Exactly one call of the operation's routine happens while Seen records.
void FlagBody() {
  kernel::InitKernel();
  InstallRecorders();
  memguard::InstallHeapGuard();
  void* block = rt::HeapAllocate(40);
  Sample* object = new (std::nothrow) Sample;
  Seen = {};
  if (Current.exclusiveBefore) kernel::BeginExclusive();
  switch (Current.operation) {
    case Operation::Allocate: block = rt::HeapAllocate(40); break;
    case Operation::Free: rt::HeapRelease(block, 40); break;
    case Operation::TotalFree: rt::HeapTotalFree(); break;
    case Operation::LargestFree: rt::HeapLargestFree(); break;
    case Operation::Construct: object = new (std::nothrow) Sample; break;
    case Operation::Destruct: delete object; break;
  }
  FlagsAfterCall = CurrentFlags();
  SeenInCall = Seen;
  kernel::EndExclusive();
}

class GuardedCallFlags : public ::testing::TestWithParam<FlagCase> {};

std::string FlagCaseName(const ::testing::TestParamInfo<FlagCase>& info) {
  static const char* const names[] = {"Allocate", "Free", "TotalFree", "LargestFree", "Construct", "Destruct"};
  return std::string(names[int(info.param.operation)]) + (info.param.exclusiveBefore ? "FromExclusive" : "FromClear");
}

TEST_P(GuardedCallFlags, ExclusiveDuringTheCallAndAsBeforeAfterIt) {
  Current = GetParam();
  ASSERT_EQ(RunMachine(FlagBody), 0);
  EXPECT_EQ(SeenInCall.calls, 1);
  EXPECT_TRUE(SeenInCall.entryHeldRoutine) << "the wrapper must call the routine through its entry";
  EXPECT_TRUE(SeenInCall.during.exclusive);
  EXPECT_FALSE(SeenInCall.during.kernelBusy);
  EXPECT_EQ(FlagsAfterCall.exclusive, Current.exclusiveBefore);
  EXPECT_FALSE(FlagsAfterCall.kernelBusy);
}

INSTANTIATE_TEST_SUITE_P(
    EveryRoutineFromBothStates, GuardedCallFlags,
    ::testing::Values(FlagCase{Operation::Allocate, false}, FlagCase{Operation::Allocate, true},
                      FlagCase{Operation::Free, false}, FlagCase{Operation::Free, true},
                      FlagCase{Operation::TotalFree, false}, FlagCase{Operation::TotalFree, true},
                      FlagCase{Operation::LargestFree, false}, FlagCase{Operation::LargestFree, true},
                      FlagCase{Operation::Construct, false}, FlagCase{Operation::Construct, true},
                      FlagCase{Operation::Destruct, false}, FlagCase{Operation::Destruct, true}),
    FlagCaseName);

// A kernel service calls the heap with the kernel-busy flag set and counts on it staying
// set until its own LeaveKernel.
void KernelHolderBody() {
  kernel::InitKernel();
  InstallRecorders();
  memguard::InstallHeapGuard();
  Seen = {};
  kernel::EnterKernel();
  void* block = rt::HeapAllocate(64);
  rt::HeapRelease(block, 64);
  FlagsAfterCall = CurrentFlags();
  kernel::LeaveKernel();
  SeenInCall = Seen;
}

TEST(GuardedCallFlags, AKernelBusyCallerKeepsItsFlag) {
  ASSERT_EQ(RunMachine(KernelHolderBody), 0);
  EXPECT_EQ(SeenInCall.calls, 2);
  EXPECT_TRUE(SeenInCall.during.kernelBusy);
  EXPECT_TRUE(FlagsAfterCall.kernelBusy);
  EXPECT_FALSE(FlagsAfterCall.exclusive);
}

// A tick service runs on the scheduler stack under the kernel-busy flag, which keeps a
// second dispatcher pass from starting there: a guarded heap call must not clear it.
Flags FlagsBeforeTickCall;
Flags FlagsAfterTickCall;
volatile bool TickServiceRan = false;

void HeapCallFromTick(kernel::TaskParam) {
  FlagsBeforeTickCall = CurrentFlags();
  rt::HeapTotalFree();
  FlagsAfterTickCall = CurrentFlags();
  TickServiceRan = true;
}

void TickServiceBody() {
  kernel::InitKernel();
  memguard::InstallHeapGuard();
  kernel::SetAlarm(HeapCallFromTick, 1, 0, true);
  for (int i = 0; i < 3 && !TickServiceRan; ++i) pc::TestTick();
}

TEST(GuardedCallFlags, ATickServiceKeepsTheKernelFlag) {
  ASSERT_EQ(RunMachine(TickServiceBody), 0);
  ASSERT_TRUE(TickServiceRan);
  EXPECT_TRUE(FlagsBeforeTickCall.kernelBusy);
  EXPECT_TRUE(FlagsAfterTickCall.kernelBusy);
  EXPECT_EQ(FlagsAfterTickCall.exclusive, FlagsBeforeTickCall.exclusive);
}

// --- No switch inside a guarded call ----------------------------------------------------------

volatile bool OtherTaskRan = false;
volatile std::uint8_t AlarmCount = 0;
bool OtherRanInCall = true;
std::uint8_t AlarmsInCall = 0;
bool OtherRanAfterCall = false;

void OtherTask(kernel::TaskParam) {
  OtherTaskRan = true;
  for (;;) kernel::Reschedule();
}

// Ticks arriving inside the real routine: each would switch to the other task of the same
// priority once the slice is used up.
void* TickingAllocate(std::size_t size) {
  for (int i = 0; i < 4 * kernel::Slice; ++i) pc::TestTick();
  OtherRanInCall = OtherTaskRan;
  AlarmsInCall = AlarmCount;
  return rt::HeapRoutines.allocate(size);
}

void NoSwitchBody() {
  kernel::InitKernel();
  rt::HeapEntry.allocate = &TickingAllocate;
  memguard::InstallHeapGuard();
  kernel::CreateTask(OtherTask, 0, kernel::Pri_User, 4096);
  kernel::SetFlagAlarm(&AlarmCount, 1);
  rt::HeapRelease(rt::HeapAllocate(32), 32);
  // The same ticks outside the guard switch.
  for (int i = 0; i < 4 * kernel::Slice && !OtherTaskRan; ++i) pc::TestTick();
  OtherRanAfterCall = OtherTaskRan;
}

TEST(GuardedCallTicks, NoTimerSwitchInsideWhileTheTickServicesRun) {
  ASSERT_EQ(RunMachine(NoSwitchBody), 0);
  EXPECT_FALSE(OtherRanInCall);
  EXPECT_EQ(AlarmsInCall, 1) << "the timer list must keep running during a guarded call";
  EXPECT_TRUE(OtherRanAfterCall);
}

// --- Construction without memory --------------------------------------------------------------

void* ConstructedWhenFull = reinterpret_cast<void*>(1);
bool HeapSoundAfterFull = false;

void FullHeapBody() {
  kernel::InitKernel();
  memguard::InstallHeapGuard();
  const std::int32_t largest = rt::HeapLargestFree();
  void* filler = rt::HeapAllocate(std::size_t(largest));
  testing_support::ExhaustHeap();
  ConstructedWhenFull = new (std::nothrow) Sample;
  rt::HeapRelease(filler, std::size_t(largest));
  HeapSoundAfterFull = rt::HeapConsistent();
}

TEST(GuardedConstruct, AFailedConstructionReachesTheCallerAsNull) {
  ASSERT_EQ(RunMachine(FullHeapBody, {.heapBytes = 1 << 20}), 0);
  EXPECT_EQ(ConstructedWhenFull, nullptr);
  EXPECT_TRUE(HeapSoundAfterFull);
}

// --- TryAllocate ------------------------------------------------------------------------------

struct TryCase {
  const char* name;
  std::int32_t extra;  // bytes asked beyond the largest free block
  bool expected;
};

TryCase CurrentTry;
bool TryResult = false;
bool PointerKept = false;
bool BlockUsable = false;
Flags FlagsAfterTry;

void TryBody() {
  kernel::InitKernel();
  memguard::InstallHeapGuard();
  // Leave no free block above a few hundred bytes, so a 16-bit request can miss.
  while (rt::HeapLargestFree() > 1024) rt::HeapAllocate(std::size_t(rt::HeapLargestFree() - 512));
  const std::int32_t largest = rt::HeapLargestFree();
  void* sentinel = &CurrentTry;
  void* p = sentinel;
  TryResult = memguard::TryAllocate(p, std::uint16_t(largest + CurrentTry.extra));
  FlagsAfterTry = CurrentFlags();
  PointerKept = p == sentinel;
  if (TryResult) {
    // The whole block is usable: a neighbour overlapping it would break the heap's lists.
    rt::BlockFill(p, std::size_t(largest + CurrentTry.extra), 0xA5);
    BlockUsable = rt::HeapConsistent() && rt::HeapLargestFree() < largest;
  }
}

class TryAllocateCases : public ::testing::TestWithParam<TryCase> {};

TEST_P(TryAllocateCases, AllocatesOnlyWhatFits) {
  CurrentTry = GetParam();
  ASSERT_EQ(RunMachine(TryBody, {.heapBytes = 1 << 20}), 0);
  EXPECT_EQ(TryResult, CurrentTry.expected);
  EXPECT_EQ(PointerKept, !CurrentTry.expected);
  if (CurrentTry.expected) {
    EXPECT_TRUE(BlockUsable);
  }
  EXPECT_FALSE(FlagsAfterTry.exclusive);
  EXPECT_FALSE(FlagsAfterTry.kernelBusy);
}

INSTANTIATE_TEST_SUITE_P(LargestFreeBlock, TryAllocateCases,
                         ::testing::Values(TryCase{"ExactlyTheLargest", 0, true},
                                           TryCase{"SmallerThanTheLargest", -100, true},
                                           TryCase{"OneByteMore", 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

bool TryInsideExclusiveKeptFlag = false;

void TryExclusiveBody() {
  kernel::InitKernel();
  memguard::InstallHeapGuard();
  kernel::BeginExclusive();
  void* p = nullptr;
  memguard::TryAllocate(p, 100);
  TryInsideExclusiveKeptFlag = kernel::GetKernelFlags()->exclusive;
  kernel::EndExclusive();
}

TEST(TryAllocateFlags, NestedInsideExclusiveLeavesTheFlagSet) {
  ASSERT_EQ(RunMachine(TryExclusiveBody), 0);
  EXPECT_TRUE(TryInsideExclusiveKeptFlag);
}

}  // namespace
