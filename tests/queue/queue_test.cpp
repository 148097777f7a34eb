// The task-safe queue: list shape after every kind of removal, search, the items count,
// failures and their messages, and concurrent use.
#include "queue/queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "memguard/heapguard.h"
#include "port/runtime/heap.h"
#include "port/runtime/text.h"
#include "tests/memguard/machine.h"

namespace {

using queue::QueueNode;
using queue::QueueRec;
using testing_support::RunMachine;

// Elements are the addresses of these letters.
char Letters[] = "ABCDEFGH";
// Gives the same address for the same letter, so Element('C') is &Letters[2] each time and a
// letter can be appended twice as one element. Only 'A' to 'H' are in range.
void* Element(char letter) { return &Letters[letter - 'A']; }
// Reads through the pointer, so it must not be given a nil element.
char LetterOf(void* element) { return *static_cast<char*>(element); }

// The list read forwards, checked backwards: any broken link or end shows as a mismatch.
struct Shape {
  std::string forwards;
  bool linkedBothWays = false;
};

// Walks next from first, then previous from last, putting each letter in front so that both
// strings read in list order. It takes no lock, so no other task may be changing the queue, and
// every element must point to a letter.
Shape ShapeOf(const QueueRec& q) {
  Shape shape;
  std::string backwards;
  const QueueNode* previous = nullptr;
  bool linksAgree = true;
  for (const QueueNode* n = q.first; n; n = n->next) {
    // previous is still null at the head, so the head's own back link must be null too.
    linksAgree = linksAgree && n->previous == previous;
    shape.forwards += LetterOf(n->data);
    previous = n;
  }
  for (const QueueNode* n = q.last; n; n = n->previous) backwards.insert(backwards.begin(), LetterOf(n->data));
  // An empty queue needs both ends null; otherwise last must be the very node where the forward
  // walk stopped.
  const bool endsAgree = (q.first == nullptr) == (q.last == nullptr) && q.last == previous;
  shape.linkedBothWays = linksAgree && endsAgree && backwards == shape.forwards;
  return shape;
}

// Each body calls this first, because the queue's semaphores and nodes need the kernel and the
// heap.
void Boot() {
  kernel::InitKernel();
  memguard::InstallHeapGuard();
}

// --- Removal -----------------------------------------------------------------------------------

struct RemovalCase {
  const char* name;
  const char* appended;
  const char* removed;  // in this order
  const char* expected;
};

// A machine body takes no arguments and returns nothing, so the case goes in and the results come
// out through globals.
RemovalCase CurrentRemoval;
Shape ShapeAfterRemoval;
bool AllReturnedAsPassed = false;
bool HeapBack = false;

// Appends and removes as the case says, records the shape, then drains the queue to see whether
// the heap is back where it was.
void RemovalBody() {
  Boot();
  QueueRec q;
  queue::InitQueueOrHalt(q);
  // Measured after the queue is set up, so its semaphores are not counted and only the nodes can
  // make a difference later.
  const std::int32_t freeBefore = rt::HeapTotalFree();
  for (const char* c = CurrentRemoval.appended; *c; ++c) queue::AppendQueueOrHalt(q, Element(*c));
  AllReturnedAsPassed = true;
  for (const char* c = CurrentRemoval.removed; *c; ++c) {
    // An absent element must come back as passed too. After a first mismatch the && skips the
    // remaining removals, and the test fails on the flag.
    AllReturnedAsPassed = AllReturnedAsPassed && queue::RemoveFromQueue(q, Element(*c)) == Element(*c);
  }
  ShapeAfterRemoval = ShapeOf(q);
  // Take out what is left, so every node must have been freed exactly once.
  while (q.first) queue::RemoveFromQueue(q, q.first->data);
  HeapBack = rt::HeapTotalFree() == freeBefore && rt::HeapConsistent();
}

class QueueRemoval : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(QueueRemoval, LeavesTheListLinkedBothWays) {
  CurrentRemoval = GetParam();
  ASSERT_EQ(RunMachine(RemovalBody), 0);
  EXPECT_EQ(ShapeAfterRemoval.forwards, CurrentRemoval.expected);
  EXPECT_TRUE(ShapeAfterRemoval.linkedBothWays);
  EXPECT_TRUE(AllReturnedAsPassed);
  EXPECT_TRUE(HeapBack);
}

// Removing an absent element must change nothing. In TwiceTheSame the first B turns ABC into AC,
// and the second finds no B and leaves AC.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueueRemoval,
    ::testing::Values(RemovalCase{"Middle", "ABC", "B", "AC"},
                      RemovalCase{"MiddleThenHead", "ABC", "BA", "C"},
                      RemovalCase{"Head", "ABC", "A", "BC"},
                      RemovalCase{"Tail", "ABC", "C", "AB"},
                      RemovalCase{"OnlyElement", "A", "A", ""},
                      RemovalCase{"AllInOrder", "ABCD", "ABCD", ""},
                      RemovalCase{"AbsentFromThree", "ABC", "D", "ABC"},
                      RemovalCase{"AbsentFromOne", "A", "D", "A"},
                      RemovalCase{"FromEmpty", "", "A", ""},
                      RemovalCase{"TwiceTheSame", "ABC", "BB", "AC"},
                      // One element appended twice: an end that holds it goes before the walk.
                      RemovalCase{"DuplicateAtHeadAndTailLosesTheHead", "ABA", "A", "BA"},
                      RemovalCase{"DuplicateInsideAndAtTheTailLosesTheTail", "CADA", "A", "CAD"},
                      RemovalCase{"DuplicateInsideOnlyLosesTheEarlier", "CADAE", "A", "CDAE"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Search --------------------------------------------------------------------------------------

bool AcceptAll(void*, void*) { return true; }
// user points to the wanted letter; letters are compared, not addresses.
bool AcceptLetter(void* user, void* element) { return LetterOf(element) == *static_cast<char*>(user); }

struct SearchCase {
  const char* name;
  const char* appended;
  char wanted;  // 0: accept every element
  char expected;  // 0: nil
};

SearchCase CurrentSearch;
void* Found = nullptr;
std::uint16_t LockAfterSearch = 0;

// Runs one search and then reads the lock's semaphore, which must be back at 1 whether or not
// anything was accepted.
void SearchBody() {
  Boot();
  QueueRec q;
  queue::InitQueueOrHalt(q);
  for (const char* c = CurrentSearch.appended; *c; ++c) queue::AppendQueueOrHalt(q, Element(*c));
  char wanted = CurrentSearch.wanted;
  // A wanted letter of 0 selects AcceptAll, which ignores its user pointer, so nullptr will do
  // there.
  Found = wanted ? queue::SearchQueue(q, &wanted, AcceptLetter) : queue::SearchQueue(q, nullptr, AcceptAll);
  LockAfterSearch = kernel::SemValue(q.lock);
}

class QueueSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(QueueSearch, GivesTheFirstAcceptedElementOrNil) {
  CurrentSearch = GetParam();
  ASSERT_EQ(RunMachine(SearchBody), 0);
  if (CurrentSearch.expected) {
    ASSERT_NE(Found, nullptr);
    EXPECT_EQ(Found, Element(CurrentSearch.expected));
  } else {
    EXPECT_EQ(Found, nullptr);
  }
  EXPECT_EQ(LockAfterSearch, 1) << "the lock must be released on every path";
}

INSTANTIATE_TEST_SUITE_P(Cases, QueueSearch,
                         ::testing::Values(SearchCase{"EmptyAcceptAll", "", 0, 0},
                                           SearchCase{"EmptyMatch", "", 'A', 0},
                                           SearchCase{"AcceptAllGivesTheHead", "ABC", 0, 'A'},
                                           SearchCase{"MatchInTheMiddle", "ABC", 'B', 'B'},
                                           SearchCase{"MatchAtTheTail", "ABC", 'C', 'C'},
                                           SearchCase{"NoMatch", "ABC", 'D', 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A nil element is an element like any other: when the match accepts it, the search ends
// there with nil instead of going on to a later element.
bool AcceptNilOrB(void*, void* element) { return element == nullptr || LetterOf(element) == 'B'; }
// Starts as an element that is not appended in this test, so the expected nil can only come from
// the search itself.
void* FoundAfterNil = Element('H');

// The queue holds A, nil, B. A is refused and nil accepted, so the result is nil; a search that
// took nil for "not found yet" would go on and give B.
void NilElementBody() {
  Boot();
  QueueRec q;
  queue::InitQueueOrHalt(q);
  queue::AppendQueueOrHalt(q, Element('A'));
  queue::AppendQueueOrHalt(q, nullptr);
  queue::AppendQueueOrHalt(q, Element('B'));
  FoundAfterNil = queue::SearchQueue(q, nullptr, AcceptNilOrB);
}

TEST(QueueSearchNil, StopsAtAnAcceptedNilElement) {
  ASSERT_EQ(RunMachine(NilElementBody), 0);
  EXPECT_EQ(FoundAfterNil, nullptr);
}

// --- The items semaphore -------------------------------------------------------------------------

std::uint16_t ItemsAfterAppends = 0;
std::uint16_t ItemsAfterRemovals = 0;

// Three appends bring items to 3. Taking out A and C leaves one node in the list but the count
// still at 3, so items is not the length of the list.
void ItemsBody() {
  Boot();
  QueueRec q;
  queue::InitQueueOrHalt(q);
  for (char c : {'A', 'B', 'C'}) queue::AppendQueueOrHalt(q, Element(c));
  ItemsAfterAppends = kernel::SemValue(q.items);
  queue::RemoveFromQueue(q, Element('A'));
  queue::RemoveFromQueue(q, Element('C'));
  ItemsAfterRemovals = kernel::SemValue(q.items);
}

TEST(QueueItems, CountsAppendsAndIgnoresRemovals) {
  ASSERT_EQ(RunMachine(ItemsBody), 0);
  EXPECT_EQ(ItemsAfterAppends, 3);
  EXPECT_EQ(ItemsAfterRemovals, 3);
}

// --- Failures --------------------------------------------------------------------------------------

bool AppendResult = true;
std::uint16_t LockAfterFailedAppend = 0;
Shape ShapeAfterFailedAppend;

// A goes in while there is still memory, so the failed append meets a queue with something in it
// to damage. AppendQueue is used because it reports the failure instead of ending the program.
void FullHeapAppendBody() {
  Boot();
  QueueRec q;
  queue::InitQueueOrHalt(q);
  queue::AppendQueueOrHalt(q, Element('A'));
  testing_support::ExhaustHeap();
  AppendResult = queue::AppendQueue(q, Element('B'));
  LockAfterFailedAppend = kernel::SemValue(q.lock);
  ShapeAfterFailedAppend = ShapeOf(q);
}

TEST(QueueFailures, AppendWithoutMemoryIsFalseAndLeavesTheQueueAlone) {
  ASSERT_EQ(RunMachine(FullHeapAppendBody, {.heapBytes = 1 << 20}), 0);
  EXPECT_FALSE(AppendResult);
  EXPECT_EQ(LockAfterFailedAppend, 1);
  EXPECT_EQ(ShapeAfterFailedAppend.forwards, "A");
  EXPECT_TRUE(ShapeAfterFailedAppend.linkedBothWays);
}

// Room for exactly one semaphore: the first is made, the second fails, and the first must
// be given back.
bool InitResult = true;
// The two starting values differ, so the comparison for equality cannot pass if the body stops
// before setting them.
std::int32_t FreeAfterFailedInit = -1;
std::int32_t FreeBeforeInit = -2;

// The block is reserved before the heap is filled and released afterwards, which leaves a hole of
// one SemRec.
void RoomForOneSemaphore() {
  void* hole = rt::HeapAllocate(sizeof(kernel::SemRec));
  testing_support::ExhaustHeap();
  rt::HeapRelease(hole, sizeof(kernel::SemRec));
}

// The free total is taken once the hole exists; a first semaphore that was not given back would
// make the second figure smaller.
void HalfInitBody() {
  Boot();
  RoomForOneSemaphore();
  FreeBeforeInit = rt::HeapTotalFree();
  QueueRec q;
  InitResult = queue::InitQueue(q);
  FreeAfterFailedInit = rt::HeapTotalFree();
}

TEST(QueueFailures, InitThatGetsOneSemaphoreGivesItBack) {
  ASSERT_EQ(RunMachine(HalfInitBody, {.heapBytes = 1 << 20}), 0);
  EXPECT_FALSE(InitResult);
  // Shows that there was a hole to use, since equal figures of 0 would prove nothing about giving
  // a semaphore back.
  EXPECT_GT(FreeBeforeInit, 0);
  EXPECT_EQ(FreeAfterFailedInit, FreeBeforeInit);
}

struct FatalCase {
  const char* name;
  rt::MainBlock body;
  const char* message;
};

// Had the call returned, "went on" would be in the transcript and spoil the exact comparison in
// the test.
void InitOrHaltWithoutMemory() {
  Boot();
  testing_support::ExhaustHeap();
  QueueRec q;
  queue::InitQueueOrHalt(q);
  rt::WriteLn(rt::Output, "went on");
}

// The heap is filled only after the queue is set up, so the append is what fails, not the
// semaphores.
void AppendOrHaltWithoutMemory() {
  Boot();
  QueueRec q;
  queue::InitQueueOrHalt(q);
  testing_support::ExhaustHeap();
  queue::AppendQueueOrHalt(q, Element('A'));
  rt::WriteLn(rt::Output, "went on");
}

class QueueFatalMessages : public ::testing::TestWithParam<FatalCase> {};

// The whole transcript is compared, so nothing may come before the bell or after the message line.
// The first case expects "\aQueue: Error during CreateSem\n".
TEST_P(QueueFatalMessages, RingTheBellNameTheFaultAndEndWithCode1) {
  const FatalCase c = GetParam();
  const std::string transcript = testing_support::TempFile(c.name);
  EXPECT_EQ(RunMachine(c.body, {.heapBytes = 1 << 20, .transcript = transcript}), 1);
  EXPECT_EQ(testing_support::ReadFile(transcript), std::string("\aQueue: ") + c.message + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, QueueFatalMessages,
                         ::testing::Values(FatalCase{"InitQueueOrHalt", InitOrHaltWithoutMemory, "Error during CreateSem"},
                                           FatalCase{"AppendQueueOrHalt", AppendOrHaltWithoutMemory, "Not enough memory"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Several tasks at once ------------------------------------------------------------------------

constexpr int Appenders = 4;
// Must be even, because the test expects exactly half of the elements to stay, and at most 1000,
// because a value holds its index in the last three digits.
constexpr int PerTask = 300;
QueueRec Shared;
// Tasks are numbered from 1, so row 0 is unused. The queue keeps addresses into this array, which
// outlives the tasks.
int Values[Appenders + 1][PerTask];
// Written by the tasks and polled by the main task, so each poll has to read memory again.
volatile bool AppenderDone[Appenders + 1] = {};
int ElementsInQueue = 0;
bool SharedLinked = false;
bool EachTaskInOrder = false;

// Each task appends its own elements and removes every second one again while the others
// do the same, under real preemption.
void Appender(kernel::TaskParam parameter) {
  const int task = int(parameter);
  for (int i = 0; i < PerTask; ++i) {
    // Task 2 at index 5 stores 2005; dividing by 1000 gives the task back and the remainder gives
    // the index.
    Values[task][i] = task * 1000 + i;
    queue::AppendQueueOrHalt(Shared, &Values[task][i]);
    // At each odd index the even element just before it goes: index 1 removes 0, index 3 removes
    // 2. The odd ones remain, 150 for each task.
    if (i % 2) queue::RemoveFromQueue(Shared, &Values[task][i - 1]);
  }
  AppenderDone[task] = true;
}

bool AllDone() {
  for (int i = 1; i <= Appenders; ++i) {
    if (!AppenderDone[i]) return false;
  }
  return true;
}

// Starts the appenders, sleeps until all have set their flags, and only then walks the list, which
// it does without the lock.
void ConcurrentBody() {
  Boot();
  kernel::SetTickRate(20);
  queue::InitQueueOrHalt(Shared);
  for (int i = 1; i <= Appenders; ++i) kernel::CreateTask(Appender, kernel::TaskParam(i), kernel::Pri_User, 4096);
  while (!AllDone()) kernel::Sleep(1);
  int last[Appenders + 1];
  // -1 lies below every index, so a task's first remaining element, index 1, passes the order
  // check.
  for (int& l : last) l = -1;
  EachTaskInOrder = true;
  const QueueNode* previous = nullptr;
  SharedLinked = true;
  for (const QueueNode* n = Shared.first; n; n = n->next) {
    SharedLinked = SharedLinked && n->previous == previous;
    const int value = *static_cast<int*>(n->data);
    const int task = value / 1000;
    // Indexes must rise within one task, while tasks may interleave freely: 1001, 2001, 1003 is in
    // order. An even value would be one that its task had removed.
    EachTaskInOrder = EachTaskInOrder && value % 1000 > last[task] && value % 2 == 1;
    last[task] = value % 1000;
    ++ElementsInQueue;
    previous = n;
  }
  // The last node reached must also be the tail; this catches a tail left pointing at a removed
  // node.
  SharedLinked = SharedLinked && Shared.last == previous;
}

// With the deterministic setting off, the interleaving can differ between runs, so only facts that
// hold for any interleaving are checked. The count is 4 * 300 / 2 = 600.
TEST(QueueConcurrency, TasksAppendingAndRemovingTogetherKeepTheListSound) {
  ASSERT_EQ(RunMachine(ConcurrentBody, {.deterministic = false}), 0);
  EXPECT_EQ(ElementsInQueue, Appenders * PerTask / 2);
  EXPECT_TRUE(SharedLinked);
  EXPECT_TRUE(EachTaskInOrder);
}

}  // namespace
