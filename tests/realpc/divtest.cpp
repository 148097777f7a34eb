// DIVTEST.EXE: a division by zero in a task, with the kernel's timer hooked, ends the
// program with run-time error 200 through the exit chain.
#include "kernel/kernel.h"
#include "port/runtime/exit.h"
#include "port/runtime/program.h"
#include "port/runtime/text.h"

using namespace kernel;

namespace {

rt::ExitProcedure savedExit = nullptr;
volatile int divisor = 0;

void ReportEnd() {
  rt::ExitChainHead = savedExit;
  rt::PrintLn("exit chain ran with error ", rt::ErrorCode());
}

void MainBlock() {
  InitKernel();
  savedExit = rt::ExitChainHead;
  rt::ExitChainHead = ReportEnd;
  CreateTask([](TaskParam) {
    Sleep(2);
    rt::PrintLn("quotient ", 100 / divisor);
  }, 0, Pri_User, 500);
  for (;;) Sleep(1000);
}

}  // namespace

int main(int argc, char** argv) {
  return rt::ProgramMain(argc, argv, {"divtest", "Division by zero in a task"}, MainBlock);
}
