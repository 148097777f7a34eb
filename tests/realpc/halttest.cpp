// HALTTEST.EXE: a task other than the main task ends the program while others run. The
// program must end with that task's exit code, through the exit chain, without a task
// being reported for its stack on the way out.
#include "kernel/kernel.h"
#include "port/runtime/console.h"
#include "port/runtime/exit.h"
#include "port/runtime/program.h"
#include "port/runtime/text.h"

using namespace kernel;

namespace {

rt::ExitProcedure savedExit = nullptr;

void ReportEnd() {
  rt::ExitChainHead = savedExit;
  rt::Delay(300);  // timer ticks arrive while the chain runs on its own stack
  rt::PrintLn("exit chain ran with exit code ", rt::ExitCode());
}

void MainBlock() {
  InitKernel();
  savedExit = rt::ExitChainHead;
  rt::ExitChainHead = ReportEnd;
  // Gives the processor away in a loop: most ticks find the kernel busy in its switches.
  CreateTask([](TaskParam) {
    for (;;) Reschedule();
  }, 0, Pri_User, 500);
  CreateTask([](TaskParam) {
    Sleep(3);
    rt::Halt(3);
  }, 0, Pri_User, 500);
  for (;;) Sleep(1000);
}

}  // namespace

int main(int argc, char** argv) {
  return rt::ProgramMain(argc, argv, {"halttest", "Halt from a task"}, MainBlock);
}
