// The doubly linked task lists: links, heads, tails and owning lists after each operation.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "kernel/kernel.h"

using namespace kernel;

namespace {

// Exercises the list operations on three tasks and one list, without starting the kernel. Each
// test builds a list with Fill or direct appends, applies one operation and compares the sequence
// that Order returns. Order also checks the links in both directions and the owning list of each
// task, so a test that calls it covers those as well. The tasks and the list are members of the
// fixture, which GoogleTest creates anew for each test, so no links carry over.
class TaskListTest : public ::testing::Test {
 protected:
  TaskRec a, b, c;
  TaskList list;

  void Fill(std::initializer_list<TaskRec*> tasks) {
    for (TaskRec* t : tasks) TaskListAppend(list, *t);
  }

  // Walks both directions and checks every link and owning list on the way.
  std::vector<TaskRec*> Order() {
    std::vector<TaskRec*> forward;
    for (TaskRec* t = list.first; t != nullptr; t = t->next) {
      EXPECT_EQ(t->owningList, &list);
      forward.push_back(t);
    }
    std::vector<TaskRec*> backward;
    // Inserting at the front turns the walk from the tail into head-to-tail order, so a wrong
    // previous link shows up as a difference between the two vectors.
    for (TaskRec* t = list.last; t != nullptr; t = t->previous) backward.insert(backward.begin(), t);
    EXPECT_EQ(forward, backward);
    // An empty list has no head or tail to look into.
    if (!forward.empty()) {
      EXPECT_EQ(list.first->previous, nullptr);
      EXPECT_EQ(list.last->next, nullptr);
    }
    return forward;
  }
};

TEST_F(TaskListTest, AppendOnEmptyListMakesHeadAndTail) {
  TaskListAppend(list, a);
  EXPECT_EQ(list.first, &a);
  EXPECT_EQ(list.last, &a);
  EXPECT_EQ(a.next, nullptr);
  EXPECT_EQ(a.previous, nullptr);
  EXPECT_EQ(a.owningList, &list);
}

TEST_F(TaskListTest, AppendAndPushFrontKeepOrder) {
  Fill({&b});
  TaskListAppend(list, c);
  TaskListPushFront(list, a);
  EXPECT_EQ(Order(), (std::vector<TaskRec*>{&a, &b, &c}));
}

TEST_F(TaskListTest, PushFrontOnEmptyList) {
  TaskListPushFront(list, a);
  EXPECT_EQ(Order(), (std::vector<TaskRec*>{&a}));
}

struct RemoveCase {
  const char* name;
  int removed;              // index into a, b, c
  std::vector<int> remaining;
};

class TaskListRemoveTest : public TaskListTest,
                           public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(TaskListRemoveTest, JoinsNeighbours) {
  TaskRec* tasks[] = {&a, &b, &c};
  const RemoveCase& tc = GetParam();
  // The list is built from the first tasks in a, b, c order: the survivors plus the one removed.
  // "only" gives 0 + 1 = 1 task, the other cases 2 + 1 = 3.
  std::size_t count = tc.remaining.size() + 1;
  for (std::size_t i = 0; i < count; ++i) TaskListAppend(list, *tasks[i]);
  TaskRec& removed = TaskListRemove(list, *tasks[tc.removed]);
  EXPECT_EQ(&removed, tasks[tc.removed]);
  EXPECT_EQ(removed.owningList, nullptr);
  std::vector<TaskRec*> expected;
  for (int i : tc.remaining) expected.push_back(tasks[i]);
  EXPECT_EQ(Order(), expected);
  if (expected.empty()) {
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TaskListRemoveTest,
                         ::testing::Values(RemoveCase{"only", 0, {}},
                                           RemoveCase{"tail", 2, {0, 1}},
                                           RemoveCase{"head", 0, {1, 2}},
                                           RemoveCase{"middle", 1, {0, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TaskListTest, RemovedTaskCanMoveToAnotherListInOneExpression) {
  Fill({&a, &b});
  TaskList other;
  // The removal finishes before the append starts, because arguments are evaluated first. The
  // append can therefore rewrite the links of a without damaging the old list.
  TaskListAppend(other, TaskListRemove(list, a));
  EXPECT_EQ(Order(), (std::vector<TaskRec*>{&b}));
  EXPECT_EQ(other.first, &a);
  EXPECT_EQ(a.owningList, &other);
  // a pointed to b in the old list; a leftover link would join the two lists.
  EXPECT_EQ(a.next, nullptr);
}

TEST_F(TaskListTest, RotateTwoSwapsThem) {
  Fill({&a, &b});
  // Order also confirms that the rotated task still names this list as its owner.
  TaskListRotate(list);
  EXPECT_EQ(Order(), (std::vector<TaskRec*>{&b, &a}));
}

TEST_F(TaskListTest, RotateThreeMovesHeadToTail) {
  Fill({&a, &b, &c});
  TaskListRotate(list);
  EXPECT_EQ(Order(), (std::vector<TaskRec*>{&b, &c, &a}));
}

TEST(KernelFlagTest, DoesNotNest) {
  EnterKernel();
  EnterKernel();
  // The busy flag is a plain on/off state, not a depth: one leave undoes both enters. Code that
  // enters twice is no longer protected after the first leave.
  LeaveKernel();
  EXPECT_FALSE(GetKernelFlags()->kernelBusy);
  EXPECT_EQ(GetKernelFlags(), &KernelFlags);
}

}  // namespace
