// rscdemo: two tasks recurse over one shared resource, requesting it at every level and
// releasing it once at the bottom. The owner's repeated requests pass at once, the other
// task waits, so the two tasks' output never mixes within one descent.
#include <cstdint>

#include "kernel/kernel.h"
#include "port/runtime/console.h"
#include "port/runtime/exit.h"
#include "port/runtime/program.h"
#include "port/runtime/pstring.h"
#include "port/runtime/text.h"

using namespace kernel;

namespace {

Resource SharedRsc = nullptr;

constexpr std::uint8_t Descent = 5;
constexpr int Descents = 3;

void Recurse(rt::PString name, std::uint8_t depth) {
  if (depth == 0) {
    if (ReleaseRsc(SharedRsc) != RscOK) rt::PrintLn("Recurse: Error in ReleaseRsc!");
    return;
  }
  if (RequestRsc(SharedRsc, 0) != RscOK) rt::PrintLn("Recurse: Error in RequestRsc!");
  rt::PrintLn(name, " Depth ", int(depth));
  Sleep(1);  // gives the other task the processor
  Recurse(name, std::uint8_t(depth - 1));
}

void SubTask(TaskParam) {
  for (int i = 0; i < Descents; ++i) Recurse("Sub:", Descent);
}

void MainBlock() {
  InitKernel();
  rt::ClearWindow();
  if (CreateRsc(SharedRsc) != RscOK) {
    rt::PrintLn("Error in CreateRsc!");
    rt::Halt(1);
  }
  if (CreateTask(SubTask, 0, Pri_User, 2000) < 0) {
    rt::PrintLn("Error in CreateTask!");
    rt::Halt(1);
  }
  Sleep(1);  // the new task runs first and takes the resource
  for (int i = 0; i < Descents; ++i) Recurse("Main:", Descent);
}

}  // namespace

int main(int argc, char** argv) {
  return rt::ProgramMain(argc, argv, {"rscdemo", "Recursive resource demonstration"}, MainBlock);
}
