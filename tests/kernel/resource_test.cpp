// Resources: ownership, repeated requests, hand-over to the first waiter, ended owners.
#include <gtest/gtest.h>

#include <string>

#include "kernel/kernel.h"
#include "tests/kernel/kernel_machine.h"

using namespace kernel;

namespace {

// Checks resource ownership from the main task, which takes, releases and inspects rsc while tasks
// running Requests compete for it. Those tasks get their turn at Reschedule; each then either
// blocks inside RequestRsc or records the result, marks the trace and ends without releasing. The
// kt::Run bodies capture nothing, so the handle, trace and results live at namespace scope.
Resource rsc = nullptr;
kt::Trace trace;
RscResult results[8];
int resultCount = 0;

void Record(RscResult r) { results[resultCount++] = r; }

template <char Mark>
void Requests(TaskParam noWait) {
  Record(RequestRsc(rsc, std::uint8_t(noWait)));
  trace.Add(Mark);
}

TEST(Resource, OwnerMayRequestAgainAndOneReleaseFrees) {
  kt::Run([] {
    InitKernel();
    ASSERT_EQ(CreateRsc(rsc), RscOK);
    EXPECT_TRUE(rsc->free);
    // Repeated requests by the owner are not counted: five succeed, yet the single release below
    // frees the resource.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(RequestRsc(rsc, 0), RscOK);
    EXPECT_FALSE(rsc->free);
    EXPECT_EQ(rsc->owner, MainTask);
    EXPECT_EQ(ReleaseRsc(rsc), RscOK);
    EXPECT_TRUE(rsc->free);
    EXPECT_EQ(ReleaseRsc(rsc), RscOK);  // releasing a free resource changes nothing
    EXPECT_TRUE(rsc->free);
  });
}

struct NoWaitCase {
  std::uint8_t noWait;
  TaskState state;
};

class ResourceNoWait : public ::testing::TestWithParam<NoWaitCase> {};
NoWaitCase noWaitCase;

TEST_P(ResourceNoWait, OnlyOneMeansDoNotWait) {
  noWaitCase = GetParam();
  kt::Run([] {
    InitKernel();
    CreateRsc(rsc);
    RequestRsc(rsc, 0);
    TaskNo b = CreateTask(Requests<'B'>, noWaitCase.noWait, 6, 500);
    Reschedule();
    EXPECT_EQ(GetTaskState(b), noWaitCase.state);
    // A waiting task is still inside RequestRsc and has recorded nothing, so there is a result to
    // check only where the task ended.
    if (noWaitCase.state == Available) {
      ASSERT_EQ(resultCount, 1);
      EXPECT_EQ(results[0], RscBusy);
    }
  });
}

// The value 2 shows that the flag is compared with 1, not tested for being non-zero: the task
// waits just as with 0.
INSTANTIATE_TEST_SUITE_P(Flags, ResourceNoWait,
                         ::testing::Values(NoWaitCase{1, Available}, NoWaitCase{0, Waiting},
                                           NoWaitCase{2, Waiting}),
                         [](const auto& info) {
                           return "noWait" + std::to_string(info.param.noWait);
                         });

TEST(Resource, ReleaseHandsOverToTheFirstWaiter) {
  kt::Run([] {
    InitKernel();
    CreateRsc(rsc);
    RequestRsc(rsc, 0);
    TaskNo b = CreateTask(Requests<'B'>, 0, 6, 500);
    TaskNo c = CreateTask(Requests<'C'>, 0, 6, 500);
    Reschedule();
    // Ownership passes inside the release, before b runs: free stays false, and a second release
    // by the main task is refused.
    EXPECT_EQ(ReleaseRsc(rsc), RscOK);
    EXPECT_EQ(rsc->owner, b);
    EXPECT_FALSE(rsc->free);
    EXPECT_EQ(GetTaskState(b), Ready);
    EXPECT_EQ(GetTaskState(c), Waiting);
    EXPECT_EQ(ReleaseRsc(rsc), RscNotOwner);
    EXPECT_EQ(rsc->owner, b);
    // b returns from its request with RscOK, marks and ends without releasing, so c stays blocked
    // and the trace holds only B.
    Reschedule();
    EXPECT_EQ(trace.str(), "B");
    EXPECT_EQ(results[0], RscOK);
  });
}

TEST(Resource, EndedOwnerKeepsItAndItsSuccessorOwnsIt) {
  kt::Run([] {
    InitKernel();
    CreateRsc(rsc);
    TaskNo a = CreateTask(Requests<'A'>, 0, 6, 500);  // takes it and ends
    Reschedule();
    EXPECT_EQ(GetTaskState(a), Available);
    EXPECT_EQ(rsc->owner, a);
    EXPECT_EQ(ReleaseRsc(rsc), RscNotOwner);
    TaskNo waiter = CreateTask(Requests<'W'>, 0, 6, 500);
    Reschedule();
    EXPECT_EQ(waiter, a);  // the freed number again: the new task counts as the owner
    EXPECT_EQ(trace.str(), "AW");
  });
}

TEST(Resource, KilledWaiterLeavesTheWaitList) {
  kt::Run([] {
    InitKernel();
    CreateRsc(rsc);
    RequestRsc(rsc, 0);
    TaskNo b = CreateTask(Requests<'B'>, 0, 6, 500);
    Reschedule();
    // The kill must unlink b; otherwise the release below would hand the resource to an ended task
    // instead of freeing it.
    KillTask(b);
    EXPECT_EQ(rsc->waiters.first, nullptr);
    EXPECT_EQ(ReleaseRsc(rsc), RscOK);
    EXPECT_TRUE(rsc->free);
  });
}

TEST(Resource, NilHandleAndNoMemory) {
  kt::Run([] {
    InitKernel();
    Resource none = nullptr;
    EXPECT_EQ(RequestRsc(none, 0), RscNoRsc);
    EXPECT_EQ(ReleaseRsc(none), RscNoRsc);
    static kt::HeapHog hog;
    hog.Fill();
    // A non-null start value proves that the failed creation itself sets the handle to nil.
    rsc = reinterpret_cast<Resource>(&trace);
    EXPECT_EQ(CreateRsc(rsc), RscNoMemory);
    EXPECT_EQ(rsc, nullptr);
    hog.Free();
    EXPECT_FALSE(KernelFlags.kernelBusy);
  });
}

}  // namespace
