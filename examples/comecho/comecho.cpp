// comecho: a PC that answers on its serial line while its screen keeps time. One task
// reads lines from COM1 (9600 baud, 8 data bits, no parity, 1 stop bit) and answers each
// in upper case; the main task keeps the seconds and the count of lines on the top row.
// A line "bye" ends the program.
//
//   COMECHO             on DOS, with a terminal or another PC on COM1
//   oxbow-dos COMECHO.EXE --serial1 tcp-listen::2323    then: telnet 127.0.0.1 2323
#include <oxbow/ComDrv.h>
#include <oxbow/CommPipe.h>
#include <oxbow/HeapGuard.h>
#include <oxbow/Kernel.h>
#include <oxbow/OxPipe.h>
#include <oxbow/Runtime.h>

namespace {

constexpr std::uint16_t PipeBytes = 512;
constexpr std::uint16_t TaskStack = 1000;
kernel::Semaphore Done;
int Lines = 0;

// One row of the screen, whichever task writes it: the cursor and the write that follows
// belong together.
template <typename... Items>
void Show(int row, const Items&... items) {
  kernel::EnterKernel();
  rt::MoveCursor(1, row);
  rt::Print(items...);
  rt::ClearToLineEnd();
  kernel::LeaveKernel();
}

void Answerer(kernel::TaskParam) {
  for (;;) {
    rt::PString line;
    rt::ReadLine(commpipe::AuxIn, line);
    if (rt::TakeIoResult() != rt::IoOk) break;
    rt::PString answer;
    for (int i = 0; i < line.length; ++i) answer.chars[answer.length++] = rt::UpCase(line[i]);
    rt::WriteLn(commpipe::AuxOut, answer.view());
    rt::TakeIoResult();
    ++Lines;
    Show(4 + Lines % 20, "> ", line);
    if (answer == rt::PString("BYE")) break;
  }
  kernel::SemSignal(Done);
}

void MainBlock() {
  kernel::InitKernel();
  comdrv::InitComDrv();
  memguard::InstallHeapGuard();
  oxpipe::InitPipeUnit();
  if (kernel::CreateSem(Done) != kernel::SemOK) rt::Halt(1);
  kernel::SemClear(Done);
  rt::ClearWindow();
  Show(2, "comecho: answering on COM1 at 9600 baud; a line \"bye\" ends it");
  commpipe::OpenAux(0, 7, 4, 3, 0, PipeBytes);  // COM1, 9600, no parity, 8 bits, 1 stop bit
  if (kernel::CreateTask(Answerer, 0, kernel::Pri_User, TaskStack) < 0) rt::Halt(1);
  for (int seconds = 0; kernel::SemValue(Done) == 0; ++seconds) {
    Show(1, "seconds ", seconds, "   lines ", Lines);
    kernel::Sleep(kernel::SecondsToTicks(1));
  }
  commpipe::CloseAux(0);  // the answerer has ended
  Show(25, "comecho: ", Lines, " lines answered");
}

}  // namespace

int main(int argc, char** argv) {
  return rt::ProgramMain(argc, argv, {"comecho", "Answers on COM1 while the screen keeps time."}, MainBlock);
}
