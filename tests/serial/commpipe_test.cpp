// CommPipe on deterministic ticks, with a scripted UART whose receive interrupt the test
// raises itself: the pipes and tasks OpenAux makes, what CloseAux leaves, and every way
// bytes could be left waiting in the ring.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "kernel/internal.h"
#include "memguard/heapguard.h"
#include "pipe/pipe.h"
#include "port/machine/cpu.h"
#include "virtualpc/devices/pit.h"
#include "port/runtime/text.h"
#include "serial/comdrv.h"
#include "serial/commpipe.h"
#include "tests/serial/serial_machine.h"
#include "virtualpc/runtime/run_program.h"

namespace {

using namespace serial_test;
using commpipe::AuxIn;
using commpipe::AuxOut;

ScriptedUart Uart;

void Boot() {
  SetBiosComBases(0x3F8, 0x2F8);
  Uart.AttachAt(0x3F8);
  kernel::InitKernel();
  comdrv::InitComDrv();
  memguard::InstallHeapGuard();
  oxpipe::InitPipeUnit();
}

// n bytes arrive: the receive interrupt runs n times, here and now.
void Deliver(int n) {
  for (int i = 0; i < n; ++i) {
    pc::Registers r;
    pc::Interrupt(0x0C, r);
  }
}

oxpipe::Pipe PipeOf(rt::TextRec& f) { return oxpipe::BindingOf(f).pipe; }
std::uint16_t StoredIn() { return PipeOf(AuxIn)->UsedCount; }

// Whether a pipe of that name still exists: binding with size 0 finds only existing ones.
bool PipeExists(const char* name) {
  rt::TextRec probe;
  if (!oxpipe::AssignPipe(probe, name, 0, 0, true)) return false;
  probe.closeFunction(probe);
  return true;
}

// --- Opening and closing ----------------------------------------------------------------

struct OpenState {
  std::uint16_t inSize = 0, outSize = 0;
  std::uint8_t inCount = 0, outCount = 0;
  kernel::TaskState auxState = kernel::Available, sendState = kernel::Available;
  kernel::Priority auxPriority = 0, sendPriority = 0;
  bool samePipeForBothEnds = false;
};

OpenState Capture() {
  OpenState s;
  oxpipe::Pipe in = PipeOf(AuxIn), out = PipeOf(AuxOut);
  s.inSize = in->size;
  s.outSize = out->size;
  s.inCount = in->OpenCount;
  s.outCount = out->OpenCount;
  s.samePipeForBothEnds = PipeOf(commpipe::AuxRxFile) == in && PipeOf(commpipe::AuxTxFile) == out;
  s.auxState = kernel::GetTaskState(commpipe::AuxTaskNo);
  s.sendState = kernel::GetTaskState(commpipe::AuxSendTaskNo);
  s.auxPriority = kernel::TaskTable[commpipe::AuxTaskNo].priority;
  s.sendPriority = kernel::TaskTable[commpipe::AuxSendTaskNo].priority;
  return s;
}

OpenState FirstOpen, SecondOpen;
bool PipesGoneAfterClose = false, TasksGoneAfterClose = false, DriverClosed = false, OpenAfterClose = true;
Byte SecondLcr = 0, SecondDivisorLow = 0;

void OpenCloseReopenBody() {
  Boot();
  commpipe::OpenAux(0, 7, 4, 3, 0, 2048);
  kernel::Sleep(1);  // both tasks reach their first wait
  FirstOpen = Capture();
  kernel::TaskNo aux = commpipe::AuxTaskNo, send = commpipe::AuxSendTaskNo;
  commpipe::CloseAux(0);
  PipesGoneAfterClose = !PipeExists("ComPipeIn") && !PipeExists("ComPipeOut");
  TasksGoneAfterClose =
      kernel::GetTaskState(aux) == kernel::Available && kernel::GetTaskState(send) == kernel::Available;
  DriverClosed = comdrv::ComBase == 0;
  OpenAfterClose = commpipe::AuxOpen;

  Uart.count = 0;
  commpipe::OpenAux(0, 8, 3, 2, 1, 512);
  kernel::Sleep(1);
  SecondOpen = Capture();
  SecondDivisorLow = Uart.writes[2].value;
  SecondLcr = Uart.writes[3].value;
  commpipe::CloseAux(0);
}

TEST(OpenAux, CreatesBothPipesWithTwoFilesEachAndClosesAndReopensAfresh) {
  ASSERT_EQ(RunMachine(OpenCloseReopenBody), 0);
  EXPECT_EQ(FirstOpen.inSize, 2048);
  EXPECT_EQ(FirstOpen.outSize, 2048);
  EXPECT_EQ(FirstOpen.inCount, 2);
  EXPECT_EQ(FirstOpen.outCount, 2);
  EXPECT_TRUE(FirstOpen.samePipeForBothEnds);
  EXPECT_EQ(FirstOpen.auxPriority, 9);
  EXPECT_EQ(FirstOpen.sendPriority, 8);
  EXPECT_EQ(FirstOpen.auxState, kernel::Waiting);  // in its byte-change watch
  EXPECT_NE(FirstOpen.sendState, kernel::Available);

  EXPECT_TRUE(PipesGoneAfterClose);
  EXPECT_TRUE(TasksGoneAfterClose);
  EXPECT_TRUE(DriverClosed);
  EXPECT_FALSE(OpenAfterClose);

  EXPECT_EQ(SecondOpen.inSize, 512);
  EXPECT_EQ(SecondOpen.outSize, 512);
  EXPECT_EQ(SecondOpen.inCount, 2);
  EXPECT_EQ(SecondOpen.outCount, 2);
  EXPECT_EQ(SecondDivisorLow, 0x06);  // 19200 baud
  EXPECT_EQ(SecondLcr, 0x1E);         // 7 data bits, even parity, 2 stop bits
}

// Bytes still in "ComPipeOut" when the line closes are read and dropped, not sent.
int ByteWritesAfterOpen = -1;
kernel::TaskState SendStateAfterClose = kernel::Running;
bool OutGone = false;

void CloseWithPendingOutputBody() {
  Boot();
  commpipe::OpenAux(0, 7, 4, 3, 0, 2048);
  kernel::Sleep(1);
  int openWrites = Uart.count;
  // No tick follows, so AuxSendTask has not run when the line closes.
  rt::Write(AuxOut, "pending bytes");
  commpipe::CloseAux(0);
  ByteWritesAfterOpen = 0;
  for (int i = openWrites; i < Uart.count; ++i)
    if (Uart.writes[i].offset == 0) ++ByteWritesAfterOpen;
  SendStateAfterClose = kernel::GetTaskState(commpipe::AuxSendTaskNo);
  OutGone = !PipeExists("ComPipeOut");
}

TEST(CloseAux, DrainsComPipeOutWithoutSendingAndWaitsForTheSendTask) {
  ASSERT_EQ(RunMachine(CloseWithPendingOutputBody), 0);
  EXPECT_EQ(ByteWritesAfterOpen, 0);
  EXPECT_EQ(SendStateAfterClose, kernel::Available);
  EXPECT_TRUE(OutGone);
}

// A reader of AuxIn is woken by the close, ended, and its 100 does not linger.
int ReaderGot = 0;  // the reader task counts, the main task reads after a sleep

void Reader(kernel::TaskParam) {
  rt::ReadChar(AuxIn);
  while (rt::TakeIoResult() == 0) {
    ++ReaderGot;
    rt::ReadChar(AuxIn);
  }
}

kernel::TaskState ReaderState = kernel::Running;
rt::Word IoResultAfterClose = 1;
bool ReaderSawBytes = false;

void CloseWithReaderBody() {
  Boot();
  commpipe::OpenAux(0, 7, 4, 3, 0, 2048);
  kernel::TaskNo reader = kernel::CreateTask(Reader, 0, 6, 500);
  Deliver(3);
  pc::TestTick();     // AuxTask moves them into the pipe
  kernel::Sleep(2);   // the reader takes them and waits again
  ReaderSawBytes = ReaderGot == 3;
  commpipe::CloseAux(reader);
  ReaderState = kernel::GetTaskState(reader);
  IoResultAfterClose = rt::TakeIoResult();
}

TEST(CloseAux, EndsTheReaderAndClearsTheIoResultItLeaves) {
  ASSERT_EQ(RunMachine(CloseWithReaderBody), 0);
  EXPECT_TRUE(ReaderSawBytes);
  EXPECT_EQ(ReaderState, kernel::Available);
  EXPECT_EQ(IoResultAfterClose, 0);
}

// An application task above the serial tasks closes the line while AuxSendTask is inside
// ComSend, still waiting for the transmitter. The byte it was about to send must not go
// out after the close, neither on the closed UART nor at ports 0 .. 7, where the cleared
// base address would put the UART's registers.
class PortRecorder final : public pc::PortDevice {
 public:
  Byte In(Word) override { return 0xFF; }  // as the empty bus reads
  void Out(Word, Byte) override { ++writes; }
  int writes = 0;
};

PortRecorder LowPorts;
volatile std::uint8_t CloseNow = 0;
bool CloserDone = false;
int WritesBeforeClose = -1, DataWritesAfterClose = -1;

void Closer(kernel::TaskParam) {
  kernel::EventWait(&CloseNow);
  WritesBeforeClose = Uart.count;
  Uart.transmitterBusy = false;  // AuxSendTask's poll ends as soon as it runs again
  commpipe::CloseAux(0);
  CloserDone = true;
}

// The first look of ComSend at the line status: the closer's watch fires and it takes
// the processor from AuxSendTask right here.
void PreemptTheSender() {
  Uart.onLineStatus = nullptr;
  CloseNow = 1;
  pc::TestTick();
}

void CloseWhileSendingBody() {
  Boot();
  pc::AttachPorts(0, 8, &LowPorts);
  commpipe::OpenAux(0, 7, 4, 3, 0, 2048);
  kernel::CreateTask(Closer, 0, 9, 500);
  kernel::Sleep(1);
  Uart.transmitterBusy = true;
  Uart.onLineStatus = PreemptTheSender;
  rt::Write(AuxOut, 'x');
  while (!CloserDone) kernel::Sleep(1);
  DataWritesAfterClose = 0;
  for (int i = WritesBeforeClose; i < Uart.count; ++i)
    if (Uart.writes[i].offset == 0) ++DataWritesAfterClose;
}

TEST(CloseAux, WhileAuxSendTaskWaitsForTheTransmitterSendsNothingAfterwards) {
  ASSERT_EQ(RunMachine(CloseWhileSendingBody), 0);
  EXPECT_TRUE(CloserDone);
  EXPECT_EQ(LowPorts.writes, 0);
  EXPECT_EQ(DataWritesAfterClose, 0);
}

// Closing twice, or closing a line never opened, does nothing.
bool SecondCloseHarmless = false;

void CloseTwiceBody() {
  Boot();
  commpipe::CloseAux(0);
  commpipe::OpenAux(0, 7, 4, 3, 0, 2048);
  commpipe::CloseAux(0);
  int writes = Uart.count;
  commpipe::CloseAux(0);
  SecondCloseHarmless = Uart.count == writes && !commpipe::AuxOpen;
}

TEST(CloseAux, WhileClosedDoesNothing) {
  ASSERT_EQ(RunMachine(CloseTwiceBody), 0);
  EXPECT_TRUE(SecondCloseHarmless);
}

// --- Received bytes reach "ComPipeIn" ---------------------------------------------------

std::string Take(int n) {
  std::string got;
  for (int i = 0; i < n; ++i) got.push_back(rt::ReadChar(AuxIn));
  return got;
}

std::string Numbered(int first, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(char(Byte(first + i)));
  return s;
}

std::string Batch;

void BatchBody() {
  Boot();
  commpipe::OpenAux(0, 7, 4, 3, 0, 2048);
  kernel::Sleep(1);
  Deliver(600);  // more than one 255-character string
  pc::TestTick();
  Batch = Take(600);
  commpipe::CloseAux(0);
}

TEST(AuxTask, MovesABatchLongerThanOneStringInOrder) {
  ASSERT_EQ(RunMachine(BatchBody), 0);
  EXPECT_EQ(Batch, Numbered(0, 600));
}

// With every byte-change watch taken by other tasks, AuxTask cannot wait for the line.
volatile std::uint8_t NeverChanges = 0;

void Watcher(kernel::TaskParam) { kernel::EventWait(&NeverChanges); }

void NoWatchLeftBody() {
  Boot();
  for (int i = 0; i < kernel::MaxEventSlots; ++i) kernel::CreateTask(Watcher, 0, 6, 500);
  kernel::Sleep(1);  // each watcher has taken its slot
  commpipe::OpenAux(0, 7, 4, 3, 0, 2048);
  kernel::Sleep(1);  // AuxTask runs and finds none free
}

TEST(AuxTask, WithNoFreeWatchEndsTheProgramWithItsMessage) {
  pc::MachineConfig config;
  config.display = pc::Display::None;
  config.deterministicTimer = true;
  config.transcript = ::testing::TempDir() + "commpipe_no_watch_transcript";
  ASSERT_EQ(rt::RunProgram(config, NoWatchLeftBody), 1);
  std::ifstream in(config.transcript, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "\a\aCommPipe: AuxTask - error during EventWait!\n");
}

// Each case ends with bytes in the ring and the task waiting; one tick later (and no
// further byte) they must be in the pipe.
std::uint16_t StoredAfter = 0, ExpectedStored = 0;
std::uint16_t HeadBefore = 0, HeadAfter = 0;

void Settle() {
  pc::TestTick();
  kernel::Sleep(3);
}

// Bytes that arrive while AuxTask is blocked writing into a full "ComPipeIn": they come
// after its last look at the ring and before its next wait.
void ArrivedWhileBlockedBody() {
  Boot();
  commpipe::OpenAux(0, 7, 4, 3, 0, 128);
  kernel::Sleep(1);
  Deliver(128);
  Settle();  // the pipe is full
  Deliver(10);
  Settle();  // AuxTask now waits for room for these 10
  Deliver(5);
  Take(128);  // room: AuxTask finishes its write and goes back to waiting
  kernel::Sleep(3);
  StoredAfter = StoredIn();
  ExpectedStored = 15;
  commpipe::CloseAux(0);
}

// One byte whose arrival wraps RxHead from the last position to the ring start: the low
// byte of RxHead reads 00h before and after.
void WrapBody() {
  Boot();
  commpipe::OpenAux(0, 7, 4, 3, 0, 2048);
  kernel::Sleep(1);
  Deliver(2000);
  Settle();
  Take(2000);
  Deliver(48);
  Settle();
  Take(48);
  HeadBefore = comdrv::RxHead;  // 2048, the ring empty
  Deliver(1);
  HeadAfter = comdrv::RxHead;
  Settle();
  StoredAfter = StoredIn();
  ExpectedStored = 1;
  commpipe::CloseAux(0);
}

// Exactly 256 bytes between two ticks bring RxHead's low byte back to where it was.
void MultipleOf256Body() {
  Boot();
  commpipe::OpenAux(0, 7, 4, 3, 0, 2048);
  kernel::Sleep(1);
  HeadBefore = comdrv::RxHead;
  Deliver(512);
  HeadAfter = comdrv::RxHead;
  Settle();
  StoredAfter = StoredIn();
  ExpectedStored = 512;
  commpipe::CloseAux(0);
}

struct WakeCase {
  const char* name;
  rt::MainBlock body;
};

void PrintTo(const WakeCase& c, std::ostream* out) { *out << c.name; }

class AuxTaskWakes : public ::testing::TestWithParam<WakeCase> {};

TEST_P(AuxTaskWakes, WheneverTheRingHoldsBytes) {
  ASSERT_EQ(RunMachine(GetParam().body), 0);
  EXPECT_EQ(StoredAfter, ExpectedStored);
  EXPECT_EQ(HeadBefore & 0xFF, HeadAfter & 0xFF);  // the old watch would have seen nothing
}

INSTANTIATE_TEST_SUITE_P(Cases, AuxTaskWakes,
                         ::testing::Values(WakeCase{"BytesStoredWhileBlockedOnAFullPipe", ArrivedWhileBlockedBody},
                                           WakeCase{"SingleByteWrappingRxHead", WrapBody},
                                           WakeCase{"MultipleOf256BetweenTicks", MultipleOf256Body}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
