// A printer that fails in the middle of a job, on deterministic ticks with a paper file:
// the spooler stops handing bytes over and waits, the program's writes fill the pipe and
// block, and once the fault clears the job completes with every byte on paper once and in
// order (the byte handed over in the very moment of the fault included).
#include <gtest/gtest.h>

#include <string>

#include "kernel/kernel.h"
#include "memguard/heapguard.h"
#include "pipe/pipe.h"
#include "virtualpc/devices/printer_backend.h"
#include "virtualpc/devices/printer_port.h"
#include "virtualpc/host/power_switch.h"
#include "port/runtime/dosunit.h"
#include "virtualpc/runtime/run_program.h"
#include "port/runtime/text.h"
#include "printer/oxprint.h"
#include "tests/printer/temp_files.h"

namespace {

// Longer than the 2048-byte spool, so for most cases the program is still writing, and
// blocked on a full pipe, while the printer is out.
constexpr int JobBytes = 6000;
constexpr int FaultSeconds = 3;

char JobByte(int i) { return char('A' + (i * 7 + i / 26) % 26); }

std::string Job() {
  std::string s;
  for (int i = 0; i < JobBytes; ++i) s.push_back(JobByte(i));
  return s;
}

enum class Fault { IoError, PaperOut };
enum class Moment { BeforeHandingTheByte, AfterHandingTheByte };

struct FaultCase {
  const char* name;
  int atByte;  // the fault starts with the print call of this byte (1 is the first)
  Fault fault;
  Moment moment;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

const FaultCase Cases[] = {
    {"IoErrorAtTheFirstByte", 1, Fault::IoError, Moment::BeforeHandingTheByte},
    {"IoErrorMidJob", 1000, Fault::IoError, Moment::AfterHandingTheByte},
    {"IoErrorAsAByteIsHandedOver", 3000, Fault::IoError, Moment::BeforeHandingTheByte},
    {"PaperOutNearTheEnd", 5000, Fault::PaperOut, Moment::AfterHandingTheByte},
};

FaultCase current;

void SetFault(bool on) {
  if (current.fault == Fault::IoError)
    pc::Printer().SetError(on);
  else
    pc::Printer().SetPaperOut(on);
}

// Counts the print calls on the way to the BIOS and starts the fault at the chosen one.
pc::InterruptHandler biosPrinter = nullptr;
int printCalls = 0;  // only the CPU thread touches it

void CountingPrinterService(pc::Registers& r) {
  const bool print = r.AH() == 0x00;
  if (print && printCalls + 1 == current.atByte && current.moment == Moment::BeforeHandingTheByte) SetFault(true);
  biosPrinter(r);
  if (print && ++printCalls == current.atByte && current.moment == Moment::AfterHandingTheByte) SetFault(true);
}

struct Observed {
  bool sawWaiting = false;
  int callsWhenWaiting = -1, callsAfterFault = -1;
  std::uint16_t filledWhileOut = 0;
  bool idleAfter = false;
  int ticksToFinish = -1;
} seen;

// Waits for the spooler to notice the fault, keeps the printer out for a few seconds of
// ticks, then clears it.
void Operator(kernel::TaskParam) {
  int ticks = 0;
  while (!oxprint::SpoolWaiting && ticks++ < 20 * kernel::TicksPerSecond) kernel::Sleep(1);
  seen.sawWaiting = oxprint::SpoolWaiting;
  seen.callsWhenWaiting = printCalls;
  kernel::Sleep(std::int32_t(kernel::SecondsToTicks(FaultSeconds)));
  seen.callsAfterFault = printCalls;
  seen.filledWhileOut = oxprint::SpoolFilled();
  SetFault(false);
}

const pc::MachineConfig* config = nullptr;

void Body() {
  std::string error;
  ASSERT_TRUE(pc::StartPrinter(*config, error)) << error;
  kernel::InitKernel();
  memguard::InstallHeapGuard();
  oxpipe::InitPipeUnit();
  biosPrinter = rt::GetIntVec(0x17);
  rt::SetIntVec(0x17, CountingPrinterService);
  oxprint::InitOxPrint();
  // Above the spooler, so it looks at every tick.
  ASSERT_GT(kernel::CreateTask(Operator, 0, 6, 2000), 0);

  rt::PString chunk;
  for (int i = 0; i < JobBytes;) {
    chunk.length = 0;
    while (chunk.length < 200 && i < JobBytes) chunk.chars[chunk.length++] = JobByte(i++);
    rt::Write(oxprint::Lst, chunk);
    ASSERT_EQ(rt::TakeIoResult(), 0);
  }
  int ticks = 0;
  while (oxprint::SpoolBusy() && ticks < 30 * kernel::TicksPerSecond) {
    kernel::Sleep(1);
    ++ticks;
  }
  seen.idleAfter = !oxprint::SpoolBusy();
  seen.ticksToFinish = ticks;
  rt::SetIntVec(0x17, biosPrinter);
}

class PrinterFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PrinterFault, TheSpoolerWaitsAndTheJobCompletesOnceItClears) {
  current = GetParam();
  printer_test::TempDir scratch;
  const std::string paper = scratch.path + "/paper";
  pc::MachineConfig c;
  c.display = pc::Display::None;
  c.deterministicTimer = true;
  c.printer = "file:" + paper;
  c.transcript = scratch.path + "/transcript";
  c.timeoutSeconds = 50;
  config = &c;
  const int code = rt::RunProgram(c, Body);
  pc::PrinterPowerOff();  // what the printer took reaches the file

  EXPECT_EQ(code, 0) << printer_test::ReadFile(c.transcript);
  ASSERT_TRUE(seen.sawWaiting) << "the spooler never waited for the printer";
  // Nothing more was handed over while the printer was out.
  EXPECT_EQ(seen.callsWhenWaiting, current.atByte);
  EXPECT_EQ(seen.callsAfterFault, current.atByte);
  EXPECT_GT(seen.filledWhileOut, 0);
  EXPECT_TRUE(seen.idleAfter);
  EXPECT_EQ(printCalls, JobBytes);
  const std::string printed = printer_test::ReadFile(paper);
  EXPECT_EQ(printed.size(), std::size_t(JobBytes));
  EXPECT_TRUE(printed == Job()) << "the paper differs from the job";
}

INSTANTIATE_TEST_SUITE_P(Cases, PrinterFault, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
