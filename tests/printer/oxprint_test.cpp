// The spooler on a booted machine with deterministic ticks: figures, waiting for paper,
// SpoolCancel, SpoolResize, the fatal set-up error and the status bits PrinterReady reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "kernel/kernel.h"
#include "memguard/heapguard.h"
#include "pipe/pipe.h"
#include "port/machine/cpu.h"
#include "virtualpc/devices/printer_backend.h"
#include "virtualpc/devices/printer_port.h"
#include "virtualpc/runtime/run_program.h"
#include "port/runtime/text.h"
#include "printer/oxprint.h"
#include "tests/printer/temp_files.h"

namespace {

using namespace oxprint;

using printer_test::ReadFile;

// One machine per test process: its paper file and its configuration.
struct Machine {
  printer_test::TempDir scratch;
  std::string& dir = scratch.path;
  std::string paper;
  std::string transcript;
  pc::MachineConfig config;

  explicit Machine(const std::string& options = "") {
    paper = dir + "/paper";
    transcript = dir + "/transcript";
    config.display = pc::Display::None;
    config.deterministicTimer = true;
    config.printer = "file:" + paper + options;
    config.transcript = transcript;
  }

  int Run(rt::MainBlock body) {
    theConfig = &config;
    int code = rt::RunProgram(config, body);
    pc::PrinterPowerOff();  // what the printer took reaches the file
    return code;
  }
  static const pc::MachineConfig* theConfig;
};
const pc::MachineConfig* Machine::theConfig = nullptr;

// The units in the order a spooling program starts them.
void StartSpooler() {
  std::string error;
  ASSERT_TRUE(pc::StartPrinter(*Machine::theConfig, error)) << error;
  kernel::InitKernel();
  memguard::InstallHeapGuard();
  oxpipe::InitPipeUnit();
  InitOxPrint();
}

// Let ticks pass (the other tasks run) until the spooler is idle; the ticks it took.
int TicksUntilIdle(int limit) {
  int ticks = 0;
  while (SpoolBusy() && ticks < limit) {
    kernel::Sleep(1);
    ++ticks;
  }
  return ticks;
}

TEST(OxPrint, InitialFigures) {
  Machine m;
  ASSERT_EQ(m.Run([] {
    StartSpooler();
    EXPECT_EQ(SpoolFree(), 2048);
    EXPECT_EQ(SpoolFilled(), 0);
    EXPECT_FALSE(SpoolBusy());
    EXPECT_FALSE(SpoolWaiting);
    EXPECT_EQ(kernel::GetTaskState(SpoolTaskNo), kernel::Waiting);
  }), 0);
}

TEST(OxPrint, PaperOutAccumulatesAndPaperInResumesWithinASecond) {
  static Machine m(",paper-out");
  ASSERT_EQ(m.Run([] {
    StartSpooler();
    EXPECT_FALSE(PrinterReady());
    rt::Write(Lst, "first");
    kernel::Sleep(1);  // the spooler takes 'f' and starts waiting for paper
    EXPECT_TRUE(SpoolWaiting);
    EXPECT_TRUE(SpoolBusy());
    EXPECT_EQ(SpoolFilled(), 4);  // the byte in hand is no longer counted
    rt::Write(Lst, " second");
    EXPECT_EQ(SpoolFilled(), 11);
    for (int i = 0; i < 40; ++i) kernel::Sleep(1);  // two seconds and more: still waiting
    EXPECT_EQ(SpoolFilled(), 11);
    EXPECT_EQ(ReadFile(m.paper), "");

    pc::Printer().SetPaperOut(false);  // <paper-in>
    int ticks = TicksUntilIdle(100);
    EXPECT_LE(ticks, int(kernel::SecondsToTicks(1)) + 1);
    EXPECT_FALSE(SpoolWaiting);
    EXPECT_EQ(SpoolFilled(), 0);
  }), 0);
  EXPECT_EQ(ReadFile(m.paper), "first second");
}

TEST(OxPrint, SpoolCancelDropsExactlyTheNextByte) {
  static Machine m;
  ASSERT_EQ(m.Run([] {
    StartSpooler();
    SpoolCancel = true;
    rt::Write(Lst, "xyz");
    TicksUntilIdle(100);
    EXPECT_FALSE(SpoolCancel);
  }), 0);
  EXPECT_EQ(ReadFile(m.paper), "yz");
}

TEST(OxPrint, SpoolCancelEndsAWaitForPaper) {
  static Machine m(",paper-out");
  ASSERT_EQ(m.Run([] {
    StartSpooler();
    rt::Write(Lst, "ab");
    kernel::Sleep(1);
    ASSERT_TRUE(SpoolWaiting);
    SpoolCancel = true;  // 'a' is dropped; 'b' then waits for paper
    int ticks = 0;
    while (SpoolCancel && ticks++ < 100) kernel::Sleep(1);
    EXPECT_LE(ticks, int(kernel::SecondsToTicks(1)) + 1);
    EXPECT_EQ(SpoolFilled(), 0);
    pc::Printer().SetPaperOut(false);
    TicksUntilIdle(100);
  }), 0);
  EXPECT_EQ(ReadFile(m.paper), "b");
}

// Loads paper a few ticks after it starts, while the main task is inside SpoolResize.
volatile bool paperLoaded = false;
void LoadPaperSoon(kernel::TaskParam) {
  kernel::Sleep(3);
  paperLoaded = true;
  pc::Printer().SetPaperOut(false);
}

TEST(OxPrint, SpoolResizeWaitsForTheDrainThenShowsTheNewSize) {
  static Machine m(",paper-out");
  ASSERT_EQ(m.Run([] {
    StartSpooler();
    for (int i = 0; i < 10; ++i) rt::WriteLn(Lst, "0123456789");
    kernel::Sleep(1);
    ASSERT_GT(SpoolFilled(), 100);
    ASSERT_GT(kernel::CreateTask(LoadPaperSoon, 0, 5, 2000), 0);
    SpoolResize(4096);
    EXPECT_TRUE(paperLoaded);
    EXPECT_EQ(SpoolFree(), 4096);
    EXPECT_EQ(SpoolFilled(), 0);
    EXPECT_FALSE(SpoolBusy());
    // Everything was handed to the printer before the resize returned.
    pc::PrinterPowerOff();
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += "0123456789\r\n";
    EXPECT_EQ(ReadFile(m.paper), expected);
  }), 0);
}

TEST(OxPrint, ResizeBelowTheSmallestPipeEndsTheProgram) {
  Machine m;
  EXPECT_EQ(m.Run([] {
    StartSpooler();
    SpoolResize(100);
  }), 1);
  EXPECT_EQ(ReadFile(m.transcript), "\aOxPrint: Error during AssignPipe(Lst)\n");
}

// Every fatal code writes the bell and the unit's prefix, then its own text as one line;
// the task code's text carries the prefix a second time.
struct SpoolErrorCase {
  const char* name;
  std::uint8_t code;
  const char* transcript;
};

std::uint8_t CurrentErrorCode = 0;

class SpoolErrorTexts : public ::testing::TestWithParam<SpoolErrorCase> {};

TEST_P(SpoolErrorTexts, NameTheFaultAndEndWithCode1) {
  Machine m;
  CurrentErrorCode = GetParam().code;
  EXPECT_EQ(m.Run([] { SpoolError(CurrentErrorCode); }), 1);
  EXPECT_EQ(ReadFile(m.transcript), GetParam().transcript);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SpoolErrorTexts,
    ::testing::Values(SpoolErrorCase{"Semaphore", 0, "\aOxPrint: Error during SemCreate\n"},
                      SpoolErrorCase{"Task", 1, "\aOxPrint: OxPrint: Error during CreateTask(Spooler)\n"},
                      SpoolErrorCase{"Assign", 2, "\aOxPrint: Error during AssignPipe(Lst)\n"},
                      SpoolErrorCase{"Other", 3, "\aOxPrint: Unknown Error!\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Interrupt 17h answering with a status of the test's choosing.
pc::Byte fakeStatus = 0;
void FakePrinterBios(pc::Registers& r) {
  if (r.AH() == 0x02) r.SetAH(fakeStatus);
}

TEST(OxPrint, PrinterReadyReadsOnlyPaperAndError) {
  Machine m;
  ASSERT_EQ(m.Run([] {
    pc::SetVectorEntry(0x17, FakePrinterBios);
    struct Case {
      pc::Byte status;
      bool ready;
    } cases[] = {
        {0x10, true},   // selected, busy
        {0x90, true},   // selected, not busy
        {0x00, true},   // deselected
        {0x30, false},  // out of paper
        {0x08, false},  // I/O error
        {0x28, false},
    };
    for (const Case& c : cases) {
      fakeStatus = c.status;
      EXPECT_EQ(PrinterReady(), c.ready) << int(c.status);
    }
  }), 0);
}

}  // namespace
