// Bound text files: AssignPipe's binding rules and the open, write, flush and close paths
// as the run time's text operations drive them.
#include <gtest/gtest.h>

#include "port/runtime/heap.h"
#include "tests/pipe/pipe_fixture.h"

namespace {

using namespace pipe_test;

// --- Transfer size ----------------------------------------------------------------------------

struct BufSizeCase {
  // Also names the generated test, as the lambda at the instantiation returns it.
  const char* name;
  std::uint16_t size;
  std::uint8_t bufSize;
  Word expected;
};

// RunMachine takes a plain function without arguments, so the case goes in and the results come
// out through variables at namespace scope. They are checked only after the machine has ended.
BufSizeCase CurrentBuf;
Word BufferSizeGot = 0;
bool BoundForBuf = false;

// The creator binds first, so a pipe of 1024 bytes exists when the second AssignPipe runs. Without
// it the case with size 0 would have nothing to bind to.
void BufSizeBody() {
  BootPipes();
  TextRec creator, f;
  oxpipe::AssignPipe(creator, "SIZES", 1024, 0, false);
  BoundForBuf = oxpipe::AssignPipe(f, "SIZES", CurrentBuf.size, CurrentBuf.bufSize, false);
  // The transfer size belongs to the file's record, so two files on one pipe can differ in it.
  BufferSizeGot = f.bufferSize;
}

class AssignBufferSize : public ::testing::TestWithParam<BufSizeCase> {};

TEST_P(AssignBufferSize, IsBetween1And128) {
  CurrentBuf = GetParam();
  ASSERT_EQ(RunMachine(BufSizeBody), 0);
  EXPECT_TRUE(BoundForBuf);
  EXPECT_EQ(BufferSizeGot, CurrentBuf.expected);
}

// The limit is the size passed in the same call, not that of the existing pipe: 100 with a buffer
// size of 120 gives 100 although the pipe was made with 1024. A size of 0 sets no such limit, so
// 50 stays 50.
INSTANTIATE_TEST_SUITE_P(Cases, AssignBufferSize,
                         ::testing::Values(BufSizeCase{"ZeroMeans128", 1024, 0, 128},
                                           BufSizeCase{"Above128Is128", 1024, 200, 128},
                                           BufSizeCase{"OneByte", 1024, 1, 1},
                                           BufSizeCase{"ExistingOnlyKeepsBufSize", 0, 50, 50},
                                           BufSizeCase{"SizeBelowBufSizeLimitsIt", 100, 120, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Names ------------------------------------------------------------------------------------

struct NameCase {
  const char* name;
  const char* first;
  const char* second;
  bool samePipe;
};

NameCase CurrentNames;
bool SameGot = false;
std::uint8_t OpenCountGot = 0;

// Neither file is opened here. OpenCount already counts a file once AssignPipe has bound it, so
// two names for one pipe give 2, and two separate pipes have 1 each.
void NamesBody() {
  BootPipes();
  TextRec a, b;
  oxpipe::AssignPipe(a, CurrentNames.first, 128, 0, false);
  oxpipe::AssignPipe(b, CurrentNames.second, 128, 0, false);
  SameGot = oxpipe::BindingOf(a).pipe == oxpipe::BindingOf(b).pipe;
  OpenCountGot = oxpipe::BindingOf(a).pipe->OpenCount;
}

class AssignNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(AssignNames, CountTheirFirst8CharactersInAnyCase) {
  CurrentNames = GetParam();
  ASSERT_EQ(RunMachine(NamesBody), 0);
  EXPECT_EQ(SameGot, CurrentNames.samePipe);
  EXPECT_EQ(OpenCountGot, CurrentNames.samePipe ? 2 : 1);
}

// ABCDEFGH1 and abcdefgh2 are both cut to the same eight letters once case is ignored, so they
// share a pipe. A shorter name has to match as a whole: ABC does not find ABCD.
INSTANTIATE_TEST_SUITE_P(Cases, AssignNames,
                         ::testing::Values(NameCase{"SameName", "DATA", "DATA", true},
                                           NameCase{"CaseDiffers", "data", "DaTa", true},
                                           NameCase{"NinthCharacterDiffers", "ABCDEFGH1", "abcdefgh2", true},
                                           NameCase{"EighthCharacterDiffers", "ABCDEFGH", "ABCDEFGX", false},
                                           NameCase{"PrefixIsNotTheName", "ABC", "ABCD", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Size 0 binds only to an existing pipe ------------------------------------------------------

bool BeforeCreation = true;
// The results start at the opposite of what the test expects, so a body that ends before setting
// them cannot pass by chance.
bool AfterCreation = false;
std::uint8_t CountAfterSecond = 0;
Word OpenOfUnboundResult = 0;

// The same reader record is assigned twice, before and after the writer creates the pipe. The
// refused attempt must leave the record fit for the second one and must not add to the count.
void ExistingOnlyBody() {
  BootPipes();
  TextRec reader, writer;
  BeforeCreation = oxpipe::AssignPipe(reader, "LATER", 0, 0, false);
  rt::ResetText(reader);  // must refuse: the file has the marker but no pipe
  OpenOfUnboundResult = rt::TakeIoResult();
  oxpipe::AssignPipe(writer, "LATER", 256, 0, false);
  AfterCreation = oxpipe::AssignPipe(reader, "LATER", 0, 0, false);
  // Two bindings: the writer, which created the pipe, and the reader's second attempt.
  CountAfterSecond = oxpipe::BindingOf(writer).pipe->OpenCount;
}

TEST(AssignExisting, SizeZeroBindsOnlyOnceThePipeExists) {
  ASSERT_EQ(RunMachine(ExistingOnlyBody), 0);
  EXPECT_FALSE(BeforeCreation);
  EXPECT_EQ(OpenOfUnboundResult, 5);
  EXPECT_TRUE(AfterCreation);
  EXPECT_EQ(CountAfterSecond, 2);
}

// --- Opening ------------------------------------------------------------------------------------

struct OpenCase {
  const char* name;
  // The run time's own open operation, so the test goes through the text layer and not straight to
  // the pipe's routines.
  void (*open)(TextRec&);
};

OpenCase CurrentOpen;
Word ModeAfterOpen = 0;
Word UsedAfterWrite = 0;
// Starts nonzero because success is 0.
Word IoAfterWrite = 1;

// The input file is bound but never opened, so nothing takes bytes out and UsedCount shows exactly
// what the write stored.
void OpenBody() {
  BootPipes();
  TextRec out, in;
  oxpipe::AssignPipe(in, "OPEN", 128, 0, false);
  oxpipe::AssignPipe(out, "OPEN", 128, 0, false);
  CurrentOpen.open(out);
  ModeAfterOpen = out.mode;
  // Ten characters do not fill the 128-byte buffer, and neither a flush nor a close follows. They
  // can be in the pipe only because the end of the statement passes them on.
  rt::Write(out, "0123456789");
  IoAfterWrite = rt::TakeIoResult();
  UsedAfterWrite = oxpipe::BindingOf(out).pipe->UsedCount;
}

class OpenForOutput : public ::testing::TestWithParam<OpenCase> {};

// A write statement's bytes are in the pipe when the statement returns.
TEST_P(OpenForOutput, WritesEachStatementIntoThePipe) {
  CurrentOpen = GetParam();
  ASSERT_EQ(RunMachine(OpenBody), 0);
  EXPECT_EQ(ModeAfterOpen, rt::ModeOutput);
  EXPECT_EQ(IoAfterWrite, 0);
  EXPECT_EQ(UsedAfterWrite, 10);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenForOutput,
                         ::testing::Values(OpenCase{"Rewrite", rt::RewriteText}, OpenCase{"Append", rt::AppendText}),
                         [](const auto& info) { return std::string(info.param.name); });

Word ReopenResult = 0;
Word ModeAfterReopen = 0;
bool NameCleared = false;

// The first file keeps the pipe alive across the close, so the reopening is refused because the
// closed file has lost its binding, not because the pipe has gone.
void ReopenBody() {
  BootPipes();
  TextRec keep, f;
  OpenForWriting(keep, "REOPEN");
  OpenForWriting(f, "REOPEN");
  rt::CloseText(f);
  // Takes the result of the close, so that the one read after RewriteText belongs to the
  // reopening.
  rt::TakeIoResult();
  NameCleared = true;
  // Stays true only if each byte of the name is zero; a single leftover character turns it false
  // for good.
  for (char c : f.name) NameCleared = NameCleared && c == 0;
  rt::RewriteText(f);
  ReopenResult = rt::TakeIoResult();
  ModeAfterReopen = f.mode;
}

TEST(OpenAfterClose, FailsWith5WithoutANewAssign) {
  ASSERT_EQ(RunMachine(ReopenBody), 0);
  EXPECT_TRUE(NameCleared);
  EXPECT_EQ(ReopenResult, 5);
  EXPECT_EQ(ModeAfterReopen, rt::ModeClosed);
}

Word PlainFileOpen = 0;

// The record is wired by hand: its open function is the pipe's, but AssignPipe never ran on it.
// ResetText therefore reaches PipeOpen, which has to find out for itself that this is no pipe
// file.
void PlainFileBody() {
  BootPipes();
  TextRec f;
  f.openFunction = oxpipe::PipeOpen;
  f.mode = rt::ModeClosed;
  rt::ResetText(f);
  PlainFileOpen = rt::TakeIoResult();
}

TEST(OpenAfterClose, AFileWithoutTheMarkerIsRefused) {
  ASSERT_EQ(RunMachine(PlainFileBody), 0);
  EXPECT_EQ(PlainFileOpen, 5);
}

// --- A long write-line ----------------------------------------------------------------------------

// In a 128-byte ring with a reader bound, the 200 characters and the line end go as one
// transfer of 128 when the buffer fills and one of 74 at the end of the statement: the
// reader, which takes whatever is stored, sees exactly those two amounts.
TextRec LineOut, LineIn;
// The loop in LongLineBody stops at four reads, so a wrong split into small pieces cannot run past
// this array.
Word Reads[4] = {};
int ReadCount = 0;
std::string LineReceived;
Word LineWriteResult = 1;
bool LineWriterDone = false;

// Runs as a task of its own because the line is longer than the ring: the write has to wait
// halfway until the main task reads.
void LineWriter(kernel::TaskParam) {
  rt::WriteLn(LineOut, std::string(200, 'w'));
  LineWriteResult = rt::TakeIoResult();
  LineWriterDone = true;
}

void LongLineBody() {
  BootPipes();
  OpenForWriting(LineOut, "LINE");
  OpenForReading(LineIn, "LINE");
  kernel::CreateTask(LineWriter, 0, kernel::Pri_User, 4096);
  LetOthersRun();  // the writer fills the ring and waits for room for the rest
  // 202 is the 200 characters plus the carriage return and line feed.
  while (ReadCount < 4 && LineReceived.size() < 202) {
    oxpipe::PipeRead(LineIn);
    // After PipeRead, bufferEnd is the number of bytes that this one transfer delivered.
    Reads[ReadCount++] = LineIn.bufferEnd;
    LineReceived += BufferText(LineIn);
    // The first read empties the ring; this gives the writer the processor to store the remaining
    // 74 bytes before the next read.
    LetOthersRun();
  }
}

TEST(WriteLine, TwoHundredCharactersGoAs128Then74) {
  ASSERT_EQ(RunMachine(LongLineBody), 0);
  ASSERT_EQ(ReadCount, 2);
  EXPECT_EQ(Reads[0], 128);
  EXPECT_EQ(Reads[1], 74);
  EXPECT_EQ(LineReceived, std::string(200, 'w') + "\r\n");
  EXPECT_TRUE(LineWriterDone);
  EXPECT_EQ(LineWriteResult, 0);
}

// --- The last close -------------------------------------------------------------------------------

bool FoundAfterLastClose = true;
// A bind with size 0 succeeds only on an existing pipe, so false here is a second proof that the
// name is gone.
bool RebindAfterLastClose = true;
bool HeapBackAfterClose = false;
bool FoundAfterFirstClose = false;

// The writer closes first and leaves unread bytes behind. The pipe has to outlive that close,
// since the reader is still bound, and has to go with the reader's close although it is not empty.
void LastCloseBody() {
  BootPipes();
  // Measured after BootPipes, so memory the unit takes for itself at start is not mistaken for a
  // leak of the pipe.
  const std::int32_t freeBefore = rt::HeapTotalFree();
  TextRec a, b;
  OpenForWriting(a, "GONE");
  OpenForReading(b, "GONE");
  rt::Write(a, "left behind");
  rt::CloseText(a);
  FoundAfterFirstClose = oxpipe::FindPipe(oxpipe::CutName("GONE")) != nullptr;
  rt::CloseText(b);
  rt::TakeIoResult();
  FoundAfterLastClose = oxpipe::FindPipe(oxpipe::CutName("GONE")) != nullptr;
  // An equal total alone could hide a damaged free list, so the heap's structure is checked too.
  HeapBackAfterClose = rt::HeapTotalFree() == freeBefore && rt::HeapConsistent();
  TextRec c;
  RebindAfterLastClose = oxpipe::AssignPipe(c, "GONE", 0, 0, false);
}

TEST(LastClose, DeletesThePipeAndFreesItsName) {
  ASSERT_EQ(RunMachine(LastCloseBody), 0);
  EXPECT_TRUE(FoundAfterFirstClose);
  EXPECT_FALSE(FoundAfterLastClose);
  EXPECT_TRUE(HeapBackAfterClose);
  EXPECT_FALSE(RebindAfterLastClose);
}

// --- The unit's initialisation --------------------------------------------------------------------

void InitWithoutMemory() {
  // The steps of BootPipes are repeated here because the heap has to be used up between the heap
  // guard and the pipe unit's initialisation.
  kernel::InitKernel();
  memguard::InstallHeapGuard();
  testing_support::ExhaustHeap();
  oxpipe::InitPipeUnit();
  // Reaches the transcript only if InitPipeUnit returns. The test compares the whole transcript,
  // so this line appearing would fail it.
  rt::WriteLn(rt::Output, "went on");
}

TEST(PipeUnitInit, WithoutMemoryEndsWithItsMessageAndCode1) {
  const std::string transcript = testing_support::TempFile("pipeinit");
  EXPECT_EQ(RunMachine(InitWithoutMemory, {.heapBytes = 1 << 20, .transcript = transcript}), 1);
  EXPECT_EQ(testing_support::ReadFile(transcript), "OxPipe: Error during CreateSem!\n");
}

}  // namespace
