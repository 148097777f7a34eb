// The pipe itself: creation, lookup, the ring and the blocking rules of reads and writes.
#include <gtest/gtest.h>

#include "virtualpc/devices/pit.h"
#include "port/runtime/heap.h"
#include "tests/pipe/pipe_fixture.h"

namespace {

using namespace pipe_test;

// --- Creation -------------------------------------------------------------------------------

struct CreateCase {
  const char* name;
  std::uint16_t size;
  bool created;
};

CreateCase CurrentCreate;
Pipe Created = nullptr;
std::uint16_t FreeCountAfter = 0;
bool Listed = false;
bool HeapUnchangedOnFailure = false;

void CreateBody() {
  BootPipes();
  const std::int32_t freeBefore = rt::HeapTotalFree();
  Created = oxpipe::CreatePipe(oxpipe::CutName("NEW"), CurrentCreate.size);
  if (Created) FreeCountAfter = Created->FreeCount;
  Listed = oxpipe::FindPipe(oxpipe::CutName("NEW")) == Created;
  HeapUnchangedOnFailure = Created || rt::HeapTotalFree() == freeBefore;
}

class PipeCreation : public ::testing::TestWithParam<CreateCase> {};

TEST_P(PipeCreation, NeedsAtLeast128Bytes) {
  CurrentCreate = GetParam();
  ASSERT_EQ(RunMachine(CreateBody), 0);
  EXPECT_EQ(Created != nullptr, CurrentCreate.created);
  if (CurrentCreate.created) {
    EXPECT_EQ(FreeCountAfter, CurrentCreate.size);
  }
  EXPECT_TRUE(Listed);
  EXPECT_TRUE(HeapUnchangedOnFailure);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PipeCreation,
                         ::testing::Values(CreateCase{"Zero", 0, false}, CreateCase{"Size127", 127, false},
                                           CreateCase{"Size128", 128, true}, CreateCase{"Size4096", 4096, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Room for the record, the ring and two semaphores, not six: everything must go back.
Pipe CreatedShort = reinterpret_cast<Pipe>(1);
std::int32_t FreeBeforeShort = 0;
std::int32_t FreeAfterShort = -1;
bool NotListed = false;

void ShortOfSemaphoresBody() {
  BootPipes();
  const std::size_t hole = rt::HeapBlockSize(sizeof(oxpipe::PipeRec)) + rt::HeapBlockSize(128) +
                           2 * rt::HeapBlockSize(sizeof(kernel::SemRec));
  void* block = rt::HeapAllocate(hole);
  testing_support::ExhaustHeap();
  rt::HeapRelease(block, hole);
  FreeBeforeShort = rt::HeapTotalFree();
  CreatedShort = oxpipe::CreatePipe(oxpipe::CutName("SHORT"), 128);
  FreeAfterShort = rt::HeapTotalFree();
  NotListed = oxpipe::PipeList.first == nullptr;
}

TEST(PipeCreation, AFailedSemaphoreGivesEverythingBack) {
  ASSERT_EQ(RunMachine(ShortOfSemaphoresBody, {.heapBytes = 1 << 20}), 0);
  EXPECT_EQ(CreatedShort, nullptr);
  EXPECT_EQ(FreeAfterShort, FreeBeforeShort);
  EXPECT_TRUE(NotListed);
}

// A task that takes the heap between the test of the largest free block and the two
// allocations must not turn a full heap into a heap-overflow error: the ticks that arrive
// right after the test would switch to it if nothing held the processor there.
std::int32_t (*LargestFreeBelow)() = nullptr;
bool TicksAfterTheTest = false;
Pipe CreatedWhileContended = nullptr;

std::int32_t LargestFreeThenTicks() {
  const std::int32_t largest = LargestFreeBelow();
  if (TicksAfterTheTest) {
    TicksAfterTheTest = false;
    for (int i = 0; i < 4 * kernel::Slice; ++i) pc::TestTick();
  }
  return largest;
}

kernel::Semaphore NeverSignalled = nullptr;

// Blocks on a semaphore once the heap is gone: a sleep would need a timer entry.
void HeapTaker(kernel::TaskParam) {
  testing_support::ExhaustHeap();
  kernel::SemWait(NeverSignalled);
}

void ContendedCreateBody() {
  BootPipes();
  kernel::CreateSem(NeverSignalled);
  kernel::SemClear(NeverSignalled);
  kernel::CreateTask(HeapTaker, 0, kernel::Pri_User, 4096);
  LargestFreeBelow = rt::HeapEntry.largestFree;
  rt::HeapEntry.largestFree = LargestFreeThenTicks;
  TicksAfterTheTest = true;
  CreatedWhileContended = oxpipe::CreatePipe(oxpipe::CutName("TAKEN"), 4096);
  rt::HeapEntry.largestFree = LargestFreeBelow;
}

TEST(PipeCreation, NoTaskTakesTheRoomBetweenTheTestAndTheAllocation) {
  ASSERT_EQ(RunMachine(ContendedCreateBody, {.heapBytes = 1 << 20}), 0);
  EXPECT_NE(CreatedWhileContended, nullptr);
}

// --- The ring -------------------------------------------------------------------------------

std::string RingHead, RingTail, ReadBack, SecondRead;
Word WritePosAfter = 0, ReadPosAfter = 0, WritePosAfterSecond = 0, ReadPosAfterSecond = 0;
Word ReadResult = 1;

// A pipe of 128 bytes, empty, with both positions at 120: 20 bytes go 8 to the end, 12 to
// the start.
void WrapBody() {
  BootPipes();
  TextRec out, in;
  Pipe p = OpenForWriting(out, "RING");
  OpenForReading(in, "RING");
  p->ReadPos = p->WritePos = 120;
  FillBuffer(out, 20);
  oxpipe::PipeWrite(out);
  RingTail = std::string(reinterpret_cast<char*>(p->buffer) + 120, 8);
  RingHead = std::string(reinterpret_cast<char*>(p->buffer), 12);
  WritePosAfter = p->WritePos;
  ReadResult = oxpipe::PipeRead(in);
  ReadBack = BufferText(in);
  ReadPosAfter = p->ReadPos;
}

TEST(PipeRing, AWriteAcrossTheEndWrapsToTheStart) {
  ASSERT_EQ(RunMachine(WrapBody), 0);
  EXPECT_EQ(RingTail, Counting(8));
  EXPECT_EQ(RingHead, Counting(12, 'a' + 8));
  EXPECT_EQ(WritePosAfter, 12);
  EXPECT_EQ(ReadResult, 0);
  EXPECT_EQ(ReadBack, Counting(20));
  EXPECT_EQ(ReadPosAfter, 12);
}

// Transfers that end exactly at the end leave the position at size; the next one starts
// at 0.
void ExactEndBody() {
  BootPipes();
  TextRec out, in;
  Pipe p = OpenForWriting(out, "RING");
  OpenForReading(in, "RING", 0, 28);
  p->ReadPos = p->WritePos = 100;
  FillBuffer(out, 28);
  oxpipe::PipeWrite(out);
  WritePosAfter = p->WritePos;
  FillBuffer(out, 5, 'A');
  oxpipe::PipeWrite(out);
  WritePosAfterSecond = p->WritePos;
  RingHead = std::string(reinterpret_cast<char*>(p->buffer), 5);
  oxpipe::PipeRead(in);
  ReadBack = BufferText(in);
  ReadPosAfter = p->ReadPos;
  ReadResult = oxpipe::PipeRead(in);
  SecondRead = BufferText(in);
  ReadPosAfterSecond = p->ReadPos;
}

TEST(PipeRing, ATransferEndingAtTheEndLeavesSizeAndTheNextStartsAtZero) {
  ASSERT_EQ(RunMachine(ExactEndBody), 0);
  EXPECT_EQ(WritePosAfter, 128);
  EXPECT_EQ(WritePosAfterSecond, 5);
  EXPECT_EQ(RingHead, "ABCDE");
  EXPECT_EQ(ReadBack, Counting(28));
  EXPECT_EQ(ReadPosAfter, 128);
  EXPECT_EQ(ReadResult, 0);
  EXPECT_EQ(SecondRead, "ABCDE");
  EXPECT_EQ(ReadPosAfterSecond, 5);
}

Word EndAfterShortRead = 0;

void ShortReadBody() {
  BootPipes();
  TextRec out, in;
  OpenForWriting(out, "THREE");
  OpenForReading(in, "THREE");
  FillBuffer(out, 3);
  oxpipe::PipeWrite(out);
  ReadResult = oxpipe::PipeRead(in);  // returns at once: a read takes what is stored
  EndAfterShortRead = in.bufferEnd;
}

TEST(PipeRead, TakesWhatIsStoredWithoutWaitingForAFullBuffer) {
  ASSERT_EQ(RunMachine(ShortReadBody), 0);
  EXPECT_EQ(ReadResult, 0);
  EXPECT_EQ(EndAfterShortRead, 3);
}

// --- Blocking -------------------------------------------------------------------------------

// A writer needing 100 bytes where 60 are free: a read freeing 30 leaves it waiting, a
// further read that brings the free count to 100 or more wakes it.
TextRec BigOut, SmallIn;
Word BigWriteResult = 1;
kernel::TaskState WriterAfterFirstRead = kernel::Ready;
Word WantedWhileWaiting = 0;
Word UsedAtEnd = 0;
bool WriterDone = false;

void BigWriter(kernel::TaskParam) {
  FillBuffer(BigOut, 100, 'A');
  BigWriteResult = oxpipe::PipeWrite(BigOut);
  WriterDone = true;
}

void WriterWaitsBody() {
  BootPipes();
  Pipe p = OpenForWriting(BigOut, "BIG");
  OpenForReading(SmallIn, "BIG", 0, 30);
  FillBuffer(BigOut, 68, '0');
  oxpipe::PipeWrite(BigOut);  // 60 free
  const kernel::TaskNo writer = kernel::CreateTask(BigWriter, 0, kernel::Pri_User, 4096);
  LetOthersRun();
  WantedWhileWaiting = p->WriteWanted;
  oxpipe::PipeRead(SmallIn);  // 90 free
  LetOthersRun();
  WriterAfterFirstRead = kernel::GetTaskState(writer);
  oxpipe::PipeRead(SmallIn);  // 120 free
  LetOthersRun();
  UsedAtEnd = p->UsedCount;
}

TEST(PipeBlocking, AWriterWakesOnlyWhenItsWholeBufferFits) {
  ASSERT_EQ(RunMachine(WriterWaitsBody), 0);
  EXPECT_EQ(WantedWhileWaiting, 100);
  EXPECT_EQ(WriterAfterFirstRead, kernel::Waiting);
  EXPECT_TRUE(WriterDone);
  EXPECT_EQ(BigWriteResult, 0);
  EXPECT_EQ(UsedAtEnd, 68 - 60 + 100);
}

// One character read by a task, with the I/O result it left.
struct CharOutcome {
  char c = 0;
  Word ioResult = 0;
  bool returned = false;
};

TextRec ReaderFile, PartnerFile;
CharOutcome Outcome;

void ReadOneChar() {
  Outcome.c = rt::ReadChar(ReaderFile);
  Outcome.ioResult = rt::TakeIoResult();
  Outcome.returned = true;
}

void CharReader(kernel::TaskParam) { ReadOneChar(); }

// A failed read gives end of file (Ctrl-Z) and leaves 100 as the I/O result.
void ExpectFailedRead() {
  EXPECT_TRUE(Outcome.returned);
  EXPECT_EQ(Outcome.c, 26);
  EXPECT_EQ(Outcome.ioResult, 100);
}

bool ReturnedTooEarly = true;

// A reader waiting on an empty pipe is woken by a flush of an empty buffer and fails.
void EmptyFlushBody() {
  BootPipes();
  OpenForReading(ReaderFile, "EMPTY");
  OpenForWriting(PartnerFile, "EMPTY");
  kernel::CreateTask(CharReader, 0, kernel::Pri_User, 4096);
  LetOthersRun();
  ReturnedTooEarly = Outcome.returned;
  rt::FlushText(PartnerFile);
  LetOthersRun();
}

TEST(PipeBlocking, AnEmptyFlushWakesTheReaderWhichThenFails) {
  ASSERT_EQ(RunMachine(EmptyFlushBody), 0);
  EXPECT_FALSE(ReturnedTooEarly);
  ExpectFailedRead();
}

// Alone on the pipe: FailAlone decides between failing at once and waiting for a partner.
void FailAloneBody() {
  BootPipes();
  OpenForReading(ReaderFile, "ALONE", 128, 0, true);
  ReadOneChar();
}

TEST(PipeAlone, FailAloneReadOfAnEmptyPipeFailsAtOnce) {
  ASSERT_EQ(RunMachine(FailAloneBody), 0);
  ExpectFailedRead();
}

void WaitAloneBody() {
  BootPipes();
  OpenForReading(ReaderFile, "ALONE", 128, 0, false);
  kernel::CreateTask(CharReader, 0, kernel::Pri_User, 4096);
  LetOthersRun();
  ReturnedTooEarly = Outcome.returned;
  OpenForWriting(PartnerFile, "ALONE", 0);
  rt::Write(PartnerFile, 'x');
  LetOthersRun();
}

TEST(PipeAlone, AReaderThatWaitsAloneGetsTheLaterPartnersByte) {
  ASSERT_EQ(RunMachine(WaitAloneBody), 0);
  EXPECT_FALSE(ReturnedTooEarly);
  EXPECT_TRUE(Outcome.returned);
  EXPECT_EQ(Outcome.c, 'x');
  EXPECT_EQ(Outcome.ioResult, 0);
}

// A writer alone that does not fit fails at once and keeps its bytes.
Word AloneWriteResult = 0;
Word PosAfterFailedWrite = 0;
Word UsedAfterFailedWrite = 1;

void WriterAloneBody() {
  BootPipes();
  TextRec out;
  Pipe p = OpenForWriting(out, "FULL", 128, 0, true);
  FillBuffer(out, 100);
  oxpipe::PipeWrite(out);
  FillBuffer(out, 50);
  AloneWriteResult = oxpipe::PipeWrite(out);
  PosAfterFailedWrite = out.bufferPos;
  UsedAfterFailedWrite = p->UsedCount;
}

TEST(PipeAlone, AWriteThatDoesNotFitFailsAndKeepsItsBytes) {
  ASSERT_EQ(RunMachine(WriterAloneBody), 0);
  EXPECT_EQ(AloneWriteResult, 101);
  EXPECT_EQ(PosAfterFailedWrite, 50);
  EXPECT_EQ(UsedAfterFailedWrite, 100);
}

}  // namespace
