// The heap manager on a small arena of its own, without a machine: a run-time error ends
// the process the virtual PC's way.
#include "port/runtime/heap.h"
#include "runtime/start.h"
#include "virtualpc/runtime/ending.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Exercises the heap manager on a static 16 KB arena that SetUp lays out afresh for each test.
// TearDown audits the heap, so a test that damages a block must repair it first. Expected run-time
// errors happen in the child process of EXPECT_EXIT, which leaves the heap here as it was. Tests
// that put wrappers into HeapEntry copy HeapRoutines back themselves before they finish.
constexpr std::size_t Arena = 16 * 1024;
alignas(rt::HeapGranule) unsigned char arena[Arena];

class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::BeginRun(rt::VirtualPcServices());
    rt::InitHeap(arena, Arena);
  }
  void TearDown() override { EXPECT_TRUE(rt::HeapConsistent()); }
};

TEST_F(HeapTest, ReleasedNeighboursMergeIntoOneLargestBlock) {
  void* b[4];
  // Four blocks of 4096 bytes use up the arena to the last byte, so a block of this size costs
  // nothing extra.
  for (auto& p : b) p = rt::HeapAllocate(Arena / 4);
  EXPECT_EQ(rt::HeapTotalFree(), 0);
  EXPECT_EQ(rt::HeapLargestFree(), 0);

  rt::HeapRelease(b[1], Arena / 4);
  rt::HeapRelease(b[3], Arena / 4);
  EXPECT_EQ(rt::HeapTotalFree(), std::int32_t(Arena / 2));
  EXPECT_EQ(rt::HeapLargestFree(), std::int32_t(Arena / 4)) << "two holes, not one";
  ASSERT_TRUE(rt::HeapConsistent());

  rt::HeapRelease(b[2], Arena / 4);  // joins the holes on both sides
  // 12288 bytes: the two holes and the block between them.
  EXPECT_EQ(rt::HeapLargestFree(), std::int32_t(3 * Arena / 4));
  rt::HeapRelease(b[0], Arena / 4);
  EXPECT_EQ(rt::HeapLargestFree(), std::int32_t(Arena));
}

TEST_F(HeapTest, AllocationOfExactlyTheLargestFreeBlockSucceeds) {
  void* a = rt::HeapAllocate(100);
  void* b = rt::HeapAllocate(3001);
  rt::HeapRelease(a, 100);
  std::int32_t largest = rt::HeapLargestFree();
  // Asks for the exact size reported: a manager that kept back a byte or rounded up past the block
  // would end here with error 203.
  void* c = rt::HeapAllocate(std::size_t(largest));
  EXPECT_NE(c, nullptr);
  EXPECT_LT(rt::HeapLargestFree(), largest);
  rt::HeapRelease(c, std::size_t(largest));
  rt::HeapRelease(b, 3001);
  EXPECT_EQ(rt::HeapTotalFree(), std::int32_t(Arena));
}

TEST_F(HeapTest, BlocksAreAlignedAndCountTheBytesTheyReallyTake) {
  // Sizes around 16 catch rounding errors, and 0 must still give an aligned pointer that can be
  // released.
  const std::size_t sizes[] = {0, 1, 15, 16, 17, 33, 1000};
  for (std::size_t size : sizes) {
    std::int32_t before = rt::HeapTotalFree();
    void* p = rt::HeapAllocate(size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % rt::HeapGranule, 0u) << size;
    EXPECT_EQ(before - rt::HeapTotalFree(), std::int32_t(rt::HeapBlockSize(size))) << size;
    EXPECT_GE(rt::HeapBlockSize(size), size);
    rt::HeapRelease(p, size);
    EXPECT_EQ(rt::HeapTotalFree(), before) << size;
  }
}

TEST_F(HeapTest, ReleasedHoleIsReusedBeforeTheTop) {
  void* a = rt::HeapAllocate(256);
  void* b = rt::HeapAllocate(256);
  rt::HeapRelease(a, 256);
  void* c = rt::HeapAllocate(128);
  // The 128 bytes fit in the 256-byte hole, so the address must be that of a.
  EXPECT_EQ(c, a);
  rt::HeapRelease(c, 128);
  rt::HeapRelease(b, 256);
}

TEST_F(HeapTest, AllocationThatDoesNotFitIsRunTimeError203) {
  EXPECT_EXIT(rt::HeapAllocate(Arena + 1), ::testing::ExitedWithCode(203), "Run-time error 203: heap overflow");
}

TEST_F(HeapTest, ReleasingABlockTwiceOrAForeignPointerIsRefused) {
  void* a = rt::HeapAllocate(64);
  rt::HeapRelease(a, 64);
  EXPECT_EXIT(rt::HeapRelease(a, 64), ::testing::ExitedWithCode(204), "Run-time error 204");
  static std::uint8_t foreign[64];
  EXPECT_EXIT(rt::HeapRelease(foreign, 64), ::testing::ExitedWithCode(204), "Run-time error 204");
  void* b = rt::HeapAllocate(64);
  // The block is live, but the address lies one byte inside it.
  EXPECT_EXIT(rt::HeapRelease(static_cast<char*>(b) + 1, 32), ::testing::ExitedWithCode(204), "Run-time error 204");
  // Still valid: the refused release took place in the child process.
  rt::HeapRelease(b, 64);
}

TEST_F(HeapTest, AuditNoticesAFreeBlockOverwritten) {
  void* a = rt::HeapAllocate(64);
  void* b = rt::HeapAllocate(64);
  rt::HeapRelease(a, 64);
  ASSERT_TRUE(rt::HeapConsistent());
  std::uint8_t saved[32];
  std::memcpy(saved, a, sizeof saved);
  // The manager's own data for a free block lies inside the block, within these 32 bytes, so the
  // write breaks the audit.
  std::memset(a, 0x55, sizeof saved);  // a write after release
  EXPECT_FALSE(rt::HeapConsistent());
  // Put back before the next release and TearDown's audit depend on it.
  std::memcpy(a, saved, sizeof saved);
  rt::HeapRelease(b, 64);
}

// --- Objects and the replaceable entry points ----------------------------------------

struct Probe : rt::HeapObject {
  // Makes the object too big for the 64 bytes that the no-room tests leave.
  std::uint8_t payload[200];
};

int wrappedConstructs = 0;
// Goes on to HeapRoutines, not HeapEntry: while installed, it is itself the HeapEntry routine and
// would call itself.
void* CountingConstruct(std::size_t size) {
  ++wrappedConstructs;
  return rt::HeapRoutines.construct(size);
}

TEST_F(HeapTest, ObjectsComeFromTheHeapAndGoBack) {
  Probe* p = new Probe;
  EXPECT_EQ(rt::HeapTotalFree(), std::int32_t(Arena - rt::HeapBlockSize(sizeof(Probe))));
  delete p;
  EXPECT_EQ(rt::HeapTotalFree(), std::int32_t(Arena));
}

TEST_F(HeapTest, NothrowObjectWithoutRoomIsNullEvenThroughAWrapper) {
  void* filler = rt::HeapAllocate(Arena - 64);
  rt::HeapEntry.construct = CountingConstruct;
  Probe* p = new (std::nothrow) Probe;
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(wrappedConstructs, 1);
  EXPECT_EQ(rt::HeapTotalFree(), 64) << "a failed construction takes nothing";
  rt::HeapEntry = rt::HeapRoutines;
  rt::HeapRelease(filler, Arena - 64);
}

TEST_F(HeapTest, PlainObjectWithoutRoomIsRunTimeError203) {
  // Not released: the next SetUp lays the arena out again.
  rt::HeapAllocate(Arena - 64);
  EXPECT_EXIT(new Probe, ::testing::ExitedWithCode(203), "heap overflow");
}

int wrappedCalls = 0;
void* CountingAllocate(std::size_t size) {
  ++wrappedCalls;
  return rt::HeapRoutines.allocate(size);
}
std::int32_t CountingLargest() {
  ++wrappedCalls;
  return rt::HeapRoutines.largestFree();
}

TEST_F(HeapTest, ReplacedEntryPointsSeeEveryCallAndReachTheRoutines) {
  rt::HeapEntry.allocate = CountingAllocate;
  rt::HeapEntry.largestFree = CountingLargest;
  void* p = rt::HeapAllocate(40);
  std::int32_t largest = rt::HeapLargestFree();
  rt::HeapEntry = rt::HeapRoutines;
  EXPECT_EQ(wrappedCalls, 2);
  EXPECT_EQ(largest, std::int32_t(Arena - rt::HeapBlockSize(40)));
  rt::HeapRelease(p, 40);
}

}  // namespace
