// The locked allocation helpers and MinWord.
#include "memguard/lockedalloc.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/kernel.h"
#include "port/runtime/heap.h"
#include "tests/memguard/machine.h"

namespace {

struct MinCase {
  std::uint16_t a, b, expected;
};

class MinWordCases : public ::testing::TestWithParam<MinCase> {};

TEST_P(MinWordCases, GivesTheSmallerUnsigned) {
  const MinCase c = GetParam();
  EXPECT_EQ(memguard::MinWord(c.a, c.b), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Pairs, MinWordCases,
                         ::testing::Values(MinCase{300, 100, 100}, MinCase{100, 300, 100}, MinCase{5, 5, 5},
                                           MinCase{0, 65535, 0}, MinCase{65535, 32768, 32768}),
                         [](const auto& info) {
                           return "Of" + std::to_string(info.param.a) + "And" + std::to_string(info.param.b);
                         });

bool BusyInAllocate = false;
bool BusyInFree = false;
bool BusyAfter = true;
void* PointerAfterFree = nullptr;
void* Allocated = nullptr;
bool Sound = false;
std::int32_t FreeBefore = 0, FreeWhileHeld = 0, FreeAfter = 0;

void* WatchAllocate(std::size_t size) {
  BusyInAllocate = kernel::GetKernelFlags()->kernelBusy;
  return rt::HeapRoutines.allocate(size);
}

void WatchFree(void* block, std::size_t size) {
  BusyInFree = kernel::GetKernelFlags()->kernelBusy;
  rt::HeapRoutines.release(block, size);
}

void LockedBody() {
  kernel::InitKernel();
  rt::HeapEntry.allocate = &WatchAllocate;
  rt::HeapEntry.release = &WatchFree;
  FreeBefore = rt::HeapTotalFree();
  void* p = nullptr;
  memguard::LockedAllocate(p, 1000);
  Allocated = p;
  FreeWhileHeld = rt::HeapTotalFree();
  memguard::LockedFree(p, 1000);
  PointerAfterFree = p;
  FreeAfter = rt::HeapTotalFree();
  BusyAfter = kernel::GetKernelFlags()->kernelBusy;
  Sound = rt::HeapConsistent();
}

TEST(LockedAllocation, HoldsTheKernelFlagAndGivesTheBlockBack) {
  ASSERT_EQ(testing_support::RunMachine(LockedBody), 0);
  EXPECT_TRUE(BusyInAllocate);
  EXPECT_TRUE(BusyInFree);
  EXPECT_FALSE(BusyAfter);
  ASSERT_NE(Allocated, nullptr);
  EXPECT_EQ(PointerAfterFree, Allocated) << "LockedFree leaves the pointer as it was";
  EXPECT_LE(FreeWhileHeld, FreeBefore - 1000);
  EXPECT_EQ(FreeAfter, FreeBefore);
  EXPECT_TRUE(Sound);
}

}  // namespace
