// printdemo: the printer spooler at work. It enlarges the spool, shows its figures, writes
// a test page to the printer without waiting for it, and then shows a "+" on the screen
// for every turn of its loop until the spooler has handed everything to the printer; the
// number of marks shows how long the printer took.
#include <cstdint>

#include "kernel/kernel.h"
#include "memguard/heapguard.h"
#include "pipe/pipe.h"
#include "port/runtime/program.h"
#include "port/runtime/text.h"
#include "printer/oxprint.h"

namespace {

constexpr std::uint16_t SpoolSize = 10000;
constexpr std::uint8_t TestLines = 20;
constexpr char FormFeed = 12;

void MainBlock() {
  kernel::InitKernel();
  memguard::InstallHeapGuard();
  oxpipe::InitPipeUnit();
  oxprint::InitOxPrint();

  oxprint::SpoolResize(SpoolSize);
  rt::PrintLn("Printer buffer = ", oxprint::SpoolFree(), " characters");
  rt::PrintLn("PrinterReady = ", oxprint::PrinterReady());
  // Each statement hands its bytes to the pipe at once; the page fits, so none waits.
  for (std::uint8_t line = 0; line < TestLines; ++line)
    rt::WriteLn(oxprint::Lst, "This is a printer test.");
  rt::Write(oxprint::Lst, FormFeed);
  rt::PrintLn("Buffer filled = ", oxprint::SpoolFilled());
  kernel::Sleep(1);
  do {
    rt::Print("+");
  } while (oxprint::SpoolBusy());
}

}  // namespace

int main(int argc, char** argv) {
  return rt::ProgramMain(argc, argv, {"printdemo", "Printer spooler demonstration"}, MainBlock);
}
