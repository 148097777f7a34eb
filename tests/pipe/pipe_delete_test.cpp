// DeletePipe when a semaphore cannot be removed: the message, and the rest of the pipe
// still goes. The pipe unit's removal goes through a stand-in that refuses one chosen
// semaphore, which a real kernel does only in states the pipe unit cannot produce on
// purpose.
#include <gtest/gtest.h>

#include <vector>

#include "port/runtime/heap.h"
#include "tests/pipe/pipe_fixture.h"

namespace {

kernel::Semaphore Refused = nullptr;
std::vector<kernel::Semaphore> RemovedInOrder;

kernel::SemResult RemoveUnlessRefused(kernel::Semaphore& s) {
  if (s && s == Refused) return kernel::SemHasWaiters;
  kernel::Semaphore handle = s;
  const kernel::SemResult result = kernel::RemoveSemKill(s);
  if (result == kernel::SemOK) RemovedInOrder.push_back(handle);
  return result;
}


using namespace pipe_test;

struct DeleteCase {
  const char* name;
  kernel::Semaphore oxpipe::PipeRec::*refused;
  const char* message;
};

DeleteCase Current;
std::vector<kernel::Semaphore> ExpectedRemovals;
bool StillListed = true;
std::int32_t FreeBefore = 0;
std::int32_t FreeAfter = 0;
bool HeapSound = false;

void DeleteBody() {
  BootPipes();
  oxpipe::RemovePipeSemaphore = RemoveUnlessRefused;
  FreeBefore = rt::HeapTotalFree();
  TextRec f;
  oxpipe::AssignPipe(f, "DOOMED", 128, 0, false);
  Pipe p = oxpipe::BindingOf(f).pipe;
  Refused = p->*Current.refused;
  for (auto field : {&oxpipe::PipeRec::Critical, &oxpipe::PipeRec::Readers, &oxpipe::PipeRec::Writers,
                     &oxpipe::PipeRec::RBlocked, &oxpipe::PipeRec::WBlocked, &oxpipe::PipeRec::ReadDir}) {
    if (p->*field != Refused) ExpectedRemovals.push_back(p->*field);
  }
  oxpipe::PipeClose(f);  // the last file: the pipe is deleted
  StillListed = oxpipe::FindPipe(oxpipe::CutName("DOOMED")) != nullptr;
  kernel::Semaphore leftOver = Refused;
  Refused = nullptr;
  FreeAfter = rt::HeapTotalFree();
  kernel::SemSet(leftOver, 1);
  kernel::RemoveSem(leftOver);
  HeapSound = rt::HeapConsistent() && rt::HeapTotalFree() == FreeBefore;
}

class DeleteWithAStuckSemaphore : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteWithAStuckSemaphore, ReportsItAndRemovesTheRest) {
  Current = GetParam();
  const std::string transcript = testing_support::TempFile(std::string("delete.") + Current.name);
  ASSERT_EQ(RunMachine(DeleteBody, {.transcript = transcript}), 0);
  EXPECT_EQ(testing_support::ReadFile(transcript), std::string(Current.message) + "\n");
  EXPECT_EQ(RemovedInOrder, ExpectedRemovals) << "the other five, in the deletion order";
  EXPECT_FALSE(StillListed);
  // Only the stuck semaphore's record stays allocated.
  EXPECT_EQ(FreeAfter, FreeBefore - std::int32_t(rt::HeapBlockSize(sizeof(kernel::SemRec))));
  EXPECT_TRUE(HeapSound);
}

INSTANTIATE_TEST_SUITE_P(
    Semaphores, DeleteWithAStuckSemaphore,
    ::testing::Values(DeleteCase{"Critical", &oxpipe::PipeRec::Critical, "DeletePipe: error bei RemoveSemKill(Critical)"},
                      DeleteCase{"WBlocked", &oxpipe::PipeRec::WBlocked, "DeletePipe: error bei RemoveSemKill(WBlocked)"},
                      DeleteCase{"ReadDir", &oxpipe::PipeRec::ReadDir, "DeletePipe: error bei RemoveSemKill(ReadDir)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
