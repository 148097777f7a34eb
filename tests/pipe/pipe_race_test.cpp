// Interleavings that once lost a wake-up or bound a file to a pipe being deleted. A tick
// is made to arrive at the sensitive step, with the partner task ready and the running
// task's slice used up, so that a timer switch there is due.
#include <gtest/gtest.h>

#include "virtualpc/devices/pit.h"
#include "port/runtime/heap.h"
#include "tests/pipe/pipe_fixture.h"

namespace {

using namespace pipe_test;
using oxpipe::PipeStep;

PipeStep ProbedStep = PipeStep::ReleasedBeforeWait;

// Once, at the chosen step: enough ticks for any slice to run out.
void TicksAtStep(PipeStep step) {
  if (step != ProbedStep) return;
  oxpipe::PipeTestPoint = nullptr;
  for (int i = 0; i < 4 * kernel::Slice; ++i) pc::TestTick();
}

// --- The release before a wait ----------------------------------------------------------------

enum class Waiter { Reader, Writer };

TextRec GapOut, GapIn;
volatile bool WaiterDone = false;
volatile bool PartnerDone = false;
Word WaiterResult = 1;
std::string WaiterGot;

// The reader finds the pipe empty and waits; its partner writes 5 bytes.
void WaitingReader(kernel::TaskParam) {
  WaiterResult = oxpipe::PipeRead(GapIn);
  WaiterGot = BufferText(GapIn);
  WaiterDone = true;
}

void PartnerWriter(kernel::TaskParam) {
  FillBuffer(GapOut, 5);
  oxpipe::PipeWrite(GapOut);
  PartnerDone = true;
}

// The writer finds the ring full and waits; its partner reads the whole ring.
void WaitingWriter(kernel::TaskParam) {
  FillBuffer(GapOut, 10, 'A');
  WaiterResult = oxpipe::PipeWrite(GapOut);
  WaiterDone = true;
}

void PartnerReader(kernel::TaskParam) {
  oxpipe::PipeRead(GapIn);
  PartnerDone = true;
}

Waiter CurrentWaiter;
Word UsedAtEnd = 0;

void GapBody() {
  BootPipes();
  Pipe p = OpenForWriting(GapOut, "GAP");
  OpenForReading(GapIn, "GAP");
  const bool reader = CurrentWaiter == Waiter::Reader;
  if (!reader) {
    FillBuffer(GapOut, 128, '0');
    oxpipe::PipeWrite(GapOut);
  }
  ProbedStep = PipeStep::ReleasedBeforeWait;
  oxpipe::PipeTestPoint = TicksAtStep;
  // The waiter is created first, so it runs first and the partner is ready behind it.
  kernel::CreateTask(reader ? WaitingReader : WaitingWriter, 0, kernel::Pri_User, 4096);
  kernel::CreateTask(reader ? PartnerWriter : PartnerReader, 0, kernel::Pri_User, 4096);
  for (int i = 0; i < 10 && !(WaiterDone && PartnerDone); ++i) LetOthersRun();
  UsedAtEnd = p->UsedCount;
}

class ReleaseBeforeWait : public ::testing::TestWithParam<Waiter> {};

TEST_P(ReleaseBeforeWait, APartnerInTheGapStillWakesTheWaiter) {
  CurrentWaiter = GetParam();
  ASSERT_EQ(RunMachine(GapBody), 0);
  EXPECT_TRUE(PartnerDone);
  ASSERT_TRUE(WaiterDone) << "the waiter missed its partner's wake-up";
  EXPECT_EQ(WaiterResult, 0);
  if (CurrentWaiter == Waiter::Reader) {
    EXPECT_EQ(WaiterGot, Counting(5));
    EXPECT_EQ(UsedAtEnd, 0);
  } else {
    EXPECT_EQ(UsedAtEnd, 10);
  }
}

INSTANTIATE_TEST_SUITE_P(Both, ReleaseBeforeWait, ::testing::Values(Waiter::Reader, Waiter::Writer),
                         [](const auto& info) { return info.param == Waiter::Reader ? "Reader" : "Writer"; });

// --- A last close while AssignPipe finds the pipe ------------------------------------------------

TextRec LastFile, NewFile;
volatile bool Bound = false;
volatile bool BinderDone = false;
volatile bool CloserDone = false;
bool BoundToListedPipe = false;
std::uint8_t CountAtEnd = 0;
bool HeapSound = false;
Word EchoResult = 1;
std::string Echo;

void Binder(kernel::TaskParam) {
  Bound = oxpipe::AssignPipe(NewFile, "RACE", 0, 0, false);
  BinderDone = true;
}

void Closer(kernel::TaskParam) {
  rt::CloseText(LastFile);
  CloserDone = true;
}

void FindWhileClosingBody() {
  BootPipes();
  OpenForWriting(LastFile, "RACE");
  ProbedStep = PipeStep::FoundBeforeBind;
  oxpipe::PipeTestPoint = TicksAtStep;
  kernel::CreateTask(Binder, 0, kernel::Pri_User, 4096);
  kernel::CreateTask(Closer, 0, kernel::Pri_User, 4096);
  for (int i = 0; i < 10 && !(BinderDone && CloserDone); ++i) LetOthersRun();
  Pipe listed = oxpipe::FindPipe(oxpipe::CutName("RACE"));
  BoundToListedPipe = Bound && listed && oxpipe::BindingOf(NewFile).pipe == listed;
  if (listed) CountAtEnd = listed->OpenCount;
  HeapSound = rt::HeapConsistent();
  if (BoundToListedPipe) {
    // The surviving binding works: the file writes into the pipe and reads back.
    TextRec reader;
    rt::RewriteText(NewFile);
    OpenForReading(reader, "RACE", 0);
    rt::Write(NewFile, "ok");
    oxpipe::PipeRead(reader);
    Echo = BufferText(reader);
    EchoResult = rt::TakeIoResult();
  }
}

// The closer is switched in while the binder holds the pipe it found: the pipe must stay
// (the binder's file is bound to it) or be gone before it is found, never be freed under it.
TEST(FindWhileClosing, APipeBeingDeletedIsNeitherFoundNorBound) {
  ASSERT_EQ(RunMachine(FindWhileClosingBody), 0);
  EXPECT_TRUE(BinderDone);
  EXPECT_TRUE(CloserDone);
  EXPECT_TRUE(HeapSound);
  ASSERT_TRUE(BoundToListedPipe);
  EXPECT_EQ(CountAtEnd, 1);
  EXPECT_EQ(Echo, "ok");
  EXPECT_EQ(EchoResult, 0);
}

}  // namespace
