// The set-up of the printer spooler and of the serial pipes with the heap squeezed to just
// short of each of their allocations: each such failure ends the program with its own
// message and exit code 1; with exactly enough room the set-up succeeds, and the program
// can go on resizing the spool, or closing and opening the line again, in that same room
// for as long as it likes without the heap losing a byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kernel/internal.h"
#include "memguard/heapguard.h"
#include "pipe/pipe.h"
#include "virtualpc/devices/printer_backend.h"
#include "virtualpc/host/power_switch.h"
#include "port/runtime/exit.h"
#include "port/runtime/heap.h"
#include "virtualpc/runtime/run_program.h"
#include "port/runtime/text.h"
#include "printer/oxprint.h"
#include "queue/queue.h"
#include "serial/comdrv.h"
#include "serial/commpipe.h"
#include "tests/kernel/kernel_machine.h"
#include "tests/printer/temp_files.h"
#include "tests/reliability/squeeze.h"

namespace {

using reliability::Squeeze;

// What each allocation of the set-ups takes from the heap.
std::size_t SemaphoreBytes() { return rt::HeapBlockSize(sizeof(kernel::SemRec)); }
std::size_t NewPipeBytes(std::uint16_t size) {
  return rt::HeapBlockSize(sizeof(oxpipe::PipeRec)) + rt::HeapBlockSize(size) + 6 * SemaphoreBytes() +
         rt::HeapBlockSize(sizeof(queue::QueueNode));
}
std::size_t TaskBytes(std::uint16_t stack) { return rt::HeapBlockSize(std::size_t(kernel::StackBlockBytes(stack))); }

// --- The spooler ---------------------------------------------------------------------

std::size_t SpoolerNeed() {
  return SemaphoreBytes() + NewPipeBytes(oxprint::InitialSpoolSize) + TaskBytes(oxprint::SpoolStackSize);
}

struct SetupCase {
  const char* name;
  std::size_t (*spare)();  // the room left for the set-up
  const char* message;     // the program's whole standard output
};

void PrintTo(const SetupCase& c, std::ostream* out) { *out << c.name; }

// A headless machine on deterministic ticks with a paper file on LPT1 and COM1 looped
// back to itself, recording its standard output.
struct Machine {
  printer_test::TempDir scratch;
  std::string transcript = scratch.path + "/transcript";
  std::string paper = scratch.path + "/paper";
  pc::MachineConfig config;
  Machine() {
    config.display = pc::Display::None;
    config.deterministicTimer = true;
    config.transcript = transcript;
    config.printer = "file:" + paper;
    config.serial1 = "loopback";
    config.timeoutSeconds = 50;
  }
  int Run(rt::MainBlock body) {
    theConfig = &config;
    int code = rt::RunProgram(config, body);
    pc::PrinterPowerOff();
    return code;
  }
  static const pc::MachineConfig* theConfig;
};
const pc::MachineConfig* Machine::theConfig = nullptr;

void BootSpoolerUnits() {
  std::string error;
  ASSERT_TRUE(pc::StartPrinter(*Machine::theConfig, error)) << error;
  kernel::InitKernel();
  memguard::InstallHeapGuard();
  oxpipe::InitPipeUnit();
}

// Boots the units, squeezes the heap to the case's room and runs the set-up, which must
// end the program: its exit code and standard output.
struct Ending {
  int code;
  std::string output;
};
const SetupCase* current = nullptr;
void (*bootUnits)() = nullptr;
void (*setUp)() = nullptr;

Ending RunSqueezed(const SetupCase& c, void (*boot)(), void (*setUpUnderTest)()) {
  Machine m;
  current = &c;
  bootUnits = boot;
  setUp = setUpUnderTest;
  const int code = m.Run([] {
    bootUnits();
    Squeeze squeeze;
    squeeze.Leave(current->spare());
    setUp();
    ADD_FAILURE() << "the set-up succeeded";
  });
  return {code, kt::ReadFile(m.transcript)};
}

const SetupCase SpoolerCases[] = {
    {"NoRoomForTheSemaphore", [] { return std::size_t(0); }, "\aOxPrint: Error during SemCreate\n"},
    {"RoomForTheSemaphoreOnly", SemaphoreBytes, "\aOxPrint: Error during AssignPipe(Lst)\n"},
    {"NoRoomForTheSpoolTask", [] { return SpoolerNeed() - rt::HeapGranule; },
     "\aOxPrint: OxPrint: Error during CreateTask(Spooler)\n"},
};

class SpoolerSetup : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SpoolerSetup, EndsTheProgramWithTheMessageOfTheAllocationThatFailed) {
  const Ending e = RunSqueezed(GetParam(), BootSpoolerUnits, oxprint::InitOxPrint);
  EXPECT_EQ(e.code, 1);
  EXPECT_EQ(e.output, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpoolerSetup, ::testing::ValuesIn(SpoolerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With exactly its need the spooler starts; each resize gives back the pipe and the task
// before it takes them again, so the same room serves every resize.
constexpr int Resizes = 5;
struct ResizeOutcome {
  std::int32_t freeAfterStart = 0;
  std::int32_t freeAfterResizes = 0;
  std::uint16_t spoolFree = 0;
  bool idle = false;
} resized;

TEST(SpoolerSetup, WithExactlyItsNeedStartsAndResizesInTheSameRoomWithoutLeaking) {
  Machine m;
  const int code = m.Run([] {
    BootSpoolerUnits();
    Squeeze squeeze;
    squeeze.Leave(SpoolerNeed());
    oxprint::InitOxPrint();
    resized.freeAfterStart = rt::HeapTotalFree();
    for (int i = 0; i < Resizes; ++i) {
      rt::WriteLn(oxprint::Lst, "resize");
      oxprint::SpoolResize(oxprint::InitialSpoolSize);
    }
    resized.freeAfterResizes = rt::HeapTotalFree();
    resized.spoolFree = oxprint::SpoolFree();
    resized.idle = !oxprint::SpoolBusy();
    squeeze.Undo();
  });
  EXPECT_EQ(code, 0) << kt::ReadFile(m.transcript);
  EXPECT_EQ(resized.freeAfterStart, 0);
  EXPECT_EQ(resized.freeAfterResizes, resized.freeAfterStart);
  EXPECT_EQ(resized.spoolFree, oxprint::InitialSpoolSize);
  EXPECT_TRUE(resized.idle);
  std::string printed;
  for (int i = 0; i < Resizes; ++i) printed += "resize\r\n";
  EXPECT_EQ(kt::ReadFile(m.paper), printed);
}

// --- The serial pipes ----------------------------------------------------------------

constexpr std::uint16_t AuxPipeSize = 2048;

std::size_t AuxNeed() { return 2 * NewPipeBytes(AuxPipeSize) + 2 * TaskBytes(commpipe::AuxTaskStack); }

const SetupCase AuxCases[] = {
    {"NoRoomForComPipeIn", [] { return std::size_t(0); }, "OpenAux: Error during AssignPipe\n"},
    {"NoRoomForComPipeOut", [] { return NewPipeBytes(AuxPipeSize); }, "OpenAux: Error during AssignPipe\n"},
    {"NoRoomForAuxTask", [] { return 2 * NewPipeBytes(AuxPipeSize); }, "OpenAux: Error during CreateTask\n"},
    {"NoRoomForAuxSendTask", [] { return AuxNeed() - rt::HeapGranule; }, "OpenAux: Error during CreateTask\n"},
};

bool portClosedAtExit = false;
rt::ExitProcedure exitProcBefore = nullptr;
void NotePortAtExit() {
  portClosedAtExit = comdrv::ComBase == 0;
  rt::ExitChainHead = exitProcBefore;
}

void BootSerialUnits() {
  // Installed first, so it runs after the driver's exit procedure.
  exitProcBefore = rt::ExitChainHead;
  rt::ExitChainHead = NotePortAtExit;
  kernel::InitKernel();
  comdrv::InitComDrv();
  memguard::InstallHeapGuard();
  oxpipe::InitPipeUnit();
}

class AuxSetup : public ::testing::TestWithParam<SetupCase> {};

void OpenTheLine() { commpipe::OpenAux(0, 7, 4, 3, 0, AuxPipeSize); }

TEST_P(AuxSetup, EndsTheProgramWithTheMessageOfTheStepThatFailed) {
  const Ending e = RunSqueezed(GetParam(), BootSerialUnits, OpenTheLine);
  EXPECT_EQ(e.code, 1);
  EXPECT_EQ(e.output, GetParam().message);
  // The port is shut at the end whatever step failed.
  EXPECT_TRUE(portClosedAtExit);
}

INSTANTIATE_TEST_SUITE_P(Cases, AuxSetup, ::testing::ValuesIn(AuxCases),
                         [](const auto& info) { return std::string(info.param.name); });

constexpr int Reopens = 5;
struct ReopenOutcome {
  std::int32_t freeBefore = -1;
  std::int32_t freeWhileOpen = -1;
  std::int32_t freeAfterEachClose[Reopens] = {};
} reopened;

TEST(AuxSetup, WithExactlyItsNeedOpensAndReopensInTheSameRoomWithoutLeaking) {
  Machine m;
  const int code = m.Run([] {
    BootSerialUnits();
    Squeeze squeeze;
    squeeze.Leave(AuxNeed());
    reopened.freeBefore = rt::HeapTotalFree();
    for (int i = 0; i < Reopens; ++i) {
      OpenTheLine();
      reopened.freeWhileOpen = rt::HeapTotalFree();
      kernel::Sleep(1);
      commpipe::CloseAux(0);
      reopened.freeAfterEachClose[i] = rt::HeapTotalFree();
    }
    squeeze.Undo();
  });
  EXPECT_EQ(code, 0) << kt::ReadFile(m.transcript);
  EXPECT_EQ(reopened.freeWhileOpen, 0);
  for (int i = 0; i < Reopens; ++i) EXPECT_EQ(reopened.freeAfterEachClose[i], reopened.freeBefore) << "open " << i;
}

}  // namespace
