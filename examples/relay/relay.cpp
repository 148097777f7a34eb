// relay: a first Oxbow program. A producer task writes numbered lines into a pipe, a
// consumer task reads them back and shows them, and a semaphore tells the main task when
// the consumer has seen the last line.
//
//   relay                       on the virtual PC's screen in this terminal
//   relay --display none        headless; add --transcript FILE to keep what it printed
//   RELAY                       the DOS build, on DOS; in DOSBox: oxbow-dos RELAY.EXE
#include <cstdint>

#include <oxbow/Kernel.h>
#include <oxbow/OxPipe.h>
#include <oxbow/Runtime.h>

namespace {

constexpr int LineCount = 5;
constexpr std::uint16_t PipeSize = 256;  // bytes the pipe holds before the producer waits
constexpr std::uint16_t TaskStack = 2000;

// Both ends are bound before either task runs: a reader that fails when alone would
// otherwise find no writer yet and stop at once.
rt::TextRec ToConsumer;
rt::TextRec FromProducer;
kernel::Semaphore ConsumerDone;
int LinesSeen = 0;

[[noreturn]] void Fail(const char* what) {
  rt::PrintLn("relay: ", what);
  rt::Halt(1);
}

void Producer(kernel::TaskParam count) {
  rt::RewriteText(ToConsumer);
  for (int i = 1; i <= int(count); ++i) {
    rt::WriteLn(ToConsumer, "line ", i, " of ", int(count));
    if (rt::TakeIoResult() != rt::IoOk) Fail("the pipe refused a line");
  }
  // The consumer's next read after the last line reports the end.
  rt::CloseText(ToConsumer);
}

void Consumer(kernel::TaskParam) {
  rt::ResetText(FromProducer);
  for (;;) {
    rt::PString line;
    rt::ReadLine(FromProducer, line);
    if (rt::TakeIoResult() != rt::IoOk) break;  // the producer has closed its end
    ++LinesSeen;
    rt::PrintLn("consumer: ", line);
  }
  rt::CloseText(FromProducer);
  kernel::SemSignal(ConsumerDone);
}

void MainBlock() {
  kernel::InitKernel();  // from here on this block is the main task
  oxpipe::InitPipeUnit();
  rt::PrintLn("relay: two tasks, one pipe, one semaphore");

  if (kernel::CreateSem(ConsumerDone) != kernel::SemOK) Fail("no memory for a semaphore");
  kernel::SemClear(ConsumerDone);  // an event: the first SemWait waits for the signal

  if (!oxpipe::AssignPipe(ToConsumer, "Relay", PipeSize, 0, true) ||
      !oxpipe::AssignPipe(FromProducer, "Relay", PipeSize, 0, true))
    Fail("no memory for the pipe");

  if (kernel::CreateTask(Consumer, 0, kernel::Pri_User + 1, TaskStack) < 0 ||
      kernel::CreateTask(Producer, LineCount, kernel::Pri_User, TaskStack) < 0)
    Fail("no room for the tasks");

  kernel::SemWait(ConsumerDone);
  rt::PrintLn("relay: the consumer saw ", LinesSeen, " lines");
}

}  // namespace

int main(int argc, char** argv) {
  return rt::ProgramMain(argc, argv, {"relay", "Two tasks pass lines through a pipe."}, MainBlock);
}
