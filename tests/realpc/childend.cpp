// CHILDEND.EXE: the program ends (a task halts it) while its DOS task's child, the command
// interpreter, waits at its prompt. The program must end with that task's exit code,
// through the exit chain, and leave DOS as it found it: the child ended first, and every
// vector back.
#include "kernel/kernel.h"
#include "popup/popup.h"
#include "port/runtime/dosunit.h"
#include "port/runtime/exit.h"
#include "port/runtime/program.h"
#include "port/runtime/text.h"

using namespace kernel;

namespace {

rt::ExitProcedure savedExit = nullptr;

void ReportEnd() {
  rt::ExitChainHead = savedExit;
  rt::PrintLn("exit chain ran with exit code ", rt::ExitCode());
}

void MainBlock() {
  InitKernel();
  popup::InitPopup();
  savedExit = rt::ExitChainHead;
  rt::ExitChainHead = ReportEnd;
  CreateTask([](TaskParam) {
    Sleep(std::int32_t(SecondsToTicks(2)));
    rt::Halt(4);
  }, 0, Pri_User, 500);
  popup::RunDos(rt::GetEnv("comspec"), rt::PString());
  rt::PrintLn("the DOS task's child ended first");
  rt::Halt(1);
}

}  // namespace

int main(int argc, char** argv) {
  return rt::ProgramMain(argc, argv, {"childend", "Halt while the DOS task's child runs"}, MainBlock);
}
