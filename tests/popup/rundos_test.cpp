// The DOS task: RunDos around DOS's execute, with real host programs as children.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <fstream>
#include <cstdlib>
#include <string>

#include "virtualpc/devices/lowmem.h"
#include "virtualpc/devices/screen.h"
#include "virtualpc/dos/idle.h"
#include "port/runtime/console.h"
#include "port/runtime/dosunit.h"
#include "tests/popup/popup_machine.h"

using namespace popup;

namespace {

using VectorTable = std::array<pc::InterruptHandler, 256>;

// A snapshot of all 256 interrupt vectors for comparison after a run. The index is an int because
// a byte would wrap from 255 to 0 and the loop would not end.
VectorTable Vectors() {
  VectorTable v;
  for (int i = 0; i < 256; ++i) v[i] = pc::VectorEntry(pc::Byte(i));
  return v;
}

// DOS function 2Fh returns the current disk transfer address in ES:BX.
pc::FarAddr DiskTransferAddress() {
  pc::Registers r;
  r.ax = 0x2F00;
  rt::MsDos(r);
  return {r.es, r.bx};
}

// DOS function 1Ah takes the new address in DS:DX.
void SetDiskTransferAddress(pc::FarAddr address) {
  pc::Registers r;
  r.ax = 0x1A00;
  r.ds = address.segment;
  r.dx = address.offset;
  rt::MsDos(r);
}

std::string ScreenText() {
  pc::ScreenSnapshot s;
  pc::SnapshotScreen(s);
  std::string text;
  // The rows carry no terminator, so the length is given. The newline after each row lets a test
  // search for text at the start of a row, as in "\nhello from dash".
  for (auto& row : s.chars) {
    text.append(reinterpret_cast<const char*>(row), pc::ScreenColumns);
    text += '\n';
  }
  return text;
}

void InitAndSettle() {
  popup_test::InitAll();
  kernel::Reschedule();
}

VectorTable vectorsBefore;
pc::FarAddr dtaBefore{};

TEST(RunDos, EmptyPathReturnsAtOnceWithEveryVectorAndTheDtaAsBefore) {
  popup_test::Run([] {
    InitAndSettle();
    vectorsBefore = Vectors();
    dtaBefore = DiskTransferAddress();
    // Set to false first, so that a run which switched it on and did not restore it would be
    // noticed below.
    rt::CheckBreak = false;
    RunDos("", "");
    EXPECT_EQ(rt::DosError, 2);
    EXPECT_TRUE(Vectors() == vectorsBefore);
    EXPECT_EQ(DiskTransferAddress(), dtaBefore);
    EXPECT_FALSE(rt::CheckBreak);
    EXPECT_FALSE(DosTaskActive);
    EXPECT_FALSE(kernel::KernelFlags.kernelBusy);
  });
}

struct BadProgram {
  std::string path;
  int dosError;
};
std::vector<BadProgram> badPrograms;

// The stream creates the file without execute permission, so chmod sets the exact mode the case
// needs.
std::string MakeFile(const char* name, const char* content, mode_t mode) {
  std::string path = ::testing::TempDir() + name;
  std::ofstream(path) << content;
  chmod(path.c_str(), mode);
  return path;
}

TEST(RunDos, AProgramThatCannotRunFailsAtOnceWithItsDosError) {
  std::string plain = MakeFile("oxbow_plain.txt", "text\n", 0644);
  // Expected DOS errors: 2 for a missing file, 3 where a plain file stands in a directory's place,
  // 5 for a file without execute permission and for a directory, and 11 for an executable file
  // whose content is no program.
  badPrograms = {{"/nonexistent-oxbow/program", 2}, {plain + "/x", 3}, {plain, 5}, {"/tmp", 5},
                 {MakeFile("oxbow_noformat", "\x01\x02 no program\n", 0755), 11}};
  popup_test::Run([] {
    InitAndSettle();
    vectorsBefore = Vectors();
    for (const BadProgram& p : badPrograms) {
      RunDos(rt::PString(p.path), "");
      EXPECT_EQ(rt::DosError, p.dosError) << p.path;
      EXPECT_TRUE(Vectors() == vectorsBefore) << p.path;
    }
  });
}

// With a real child the ticks are real: the other tasks run in DOS's idle windows.
void OwnIdleHandler(pc::Registers&) {}
// Filled in before the kernel starts, and so holds the handler that vector 75h had without the
// kernel's hook.
pc::InterruptHandler startup75 = nullptr;
bool sawIdleHookDuringRun = false, sawStartup75DuringRun = false;
constexpr pc::FarAddr childDta{0x2000, 0x0080};

// Runs beside the child and records the vectors as they stand during the run. Its change of the
// transfer address gives RunDos something to restore, since otherwise the check after the child
// would pass without any restoring.
void Observer(kernel::TaskParam) {
  while (!DosTaskActive) kernel::Sleep(1);
  sawIdleHookDuringRun = pc::VectorEntry(0x28) == Int28Handler;
  sawStartup75DuringRun = pc::VectorEntry(0x75) == startup75;
  SetDiskTransferAddress(childDta);  // as a child program may
}

TEST(RunDos, AfterTheChildTheIdleVectorTheSwappedVectorsAndTheDtaAreTheCallers) {
  popup_test::Run([] {
    startup75 = pc::VectorEntry(0x75);
    InitAndSettle();
    // Put in place before the snapshot, so the vector expected afterwards is the caller's own
    // handler and not the one from start-up.
    SetVectorQuietly(0x28, OwnIdleHandler);
    vectorsBefore = Vectors();
    dtaBefore = DiskTransferAddress();
    // Created before RunDos, which does not return to this task until the child has ended.
    kernel::CreateTask(Observer, 0, kernel::Pri_Kernel, 1000);
    // Column 1 makes the child's output begin a screen row, which the search for "\nhello from
    // dash" depends on.
    rt::MoveCursor(1, 10);
    RunDos("/bin/dash", "-c \"printf 'hello from dash'; sleep 0.3\"");
    EXPECT_EQ(rt::DosError, 0);
    EXPECT_TRUE(sawIdleHookDuringRun);
    EXPECT_TRUE(sawStartup75DuringRun) << "the kernel's 75h hook is swapped out for the child";
    EXPECT_FALSE(DosTaskActive);
    EXPECT_EQ(pc::VectorEntry(0x28), OwnIdleHandler);
    EXPECT_TRUE(Vectors() == vectorsBefore);
    EXPECT_EQ(DiskTransferAddress(), dtaBefore);
    EXPECT_NE(ScreenText().find("\nhello from dash"), std::string::npos) << ScreenText();
  }, popup_test::RealTime());
}

// A second RunDos while the first child runs would take the first one's idle hook for the
// handler to chain to and leave vector 28h chaining to itself once both had ended.
int secondRunError = -1;
// Worked out right after the refused call, while the first child should still be running. It is
// true only if the first run is still active and its idle hook is still in vector 28h.
bool secondReturnedWhileFirstRan = false;

void SecondDosTask(kernel::TaskParam) {
  while (!DosTaskActive) kernel::Sleep(1);
  RunDos("/bin/dash", "-c true");
  // Copied at once, because the first RunDos later reports its own result in the same variable.
  secondRunError = rt::DosError;
  secondReturnedWhileFirstRan = DosTaskActive && pc::VectorEntry(0x28) == Int28Handler;
}

TEST(RunDos, ASecondDosTaskWhileOneRunsIsRefusedAndLeavesTheFirstOnesHooks) {
  int code = popup_test::Run([] {
    InitAndSettle();
    pc::InterruptHandler idleBefore = pc::VectorEntry(0x28);
    vectorsBefore = Vectors();
    kernel::CreateTask(SecondDosTask, 0, kernel::Pri_Kernel, 1000);
    RunDos("/bin/dash", "-c \"sleep 0.5\"");
    EXPECT_EQ(rt::DosError, 0);
    EXPECT_EQ(secondRunError, 8) << "not enough memory, as DOS says while a child holds it";
    EXPECT_TRUE(secondReturnedWhileFirstRan);
    EXPECT_EQ(pc::VectorEntry(0x28), idleBefore);
    EXPECT_TRUE(Vectors() == vectorsBefore);
    // Ends the program explicitly with code 0, so the code checked outside shows that it got this
    // far and was not ended some other way.
    rt::Halt(0);
  }, popup_test::RealTime());
  EXPECT_EQ(code, 0) << "the program ended by itself";
}

// Deterministic ticks with a real child: the clock moves only through DOS's idle waits,
// each ending at the child's output or end, or after a tick's length as that tick.
int tickSleeperWakeups = 0;
std::uint64_t byInputWhenWorldShown = 0;
bool worldShown = false;

// Asks to be woken at every tick, so its count shows how often the timer could switch to it while
// the DOS task waited for the child.
void SleepATickAtATime(kernel::TaskParam) {
  for (;;) {
    kernel::Sleep(1);
    ++tickSleeperWakeups;
  }
}

// Chained to after each idle window.
void NoteWhenWorldIsShown(pc::Registers&) {
  // Returns at once after the first sighting, so the count recorded below belongs to the first
  // idle window after which the word was visible.
  if (worldShown || ScreenText().find("world") == std::string::npos) return;
  worldShown = true;
  byInputWhenWorldShown = pc::GetDosIdleCounts().byInput;
}

TEST(RunDos, AQuietChildCostsOneIdleWaitPerTickAndItsOutputEndsTheWaitAtOnce) {
  popup_test::Run([] {
    InitAndSettle();
    // Installed before RunDos, which hooks the same vector and chains to the handler it found
    // there.
    SetVectorQuietly(0x28, NoteWhenWorldIsShown);
    kernel::CreateTask(SleepATickAtATime, 0, kernel::Pri_Kernel, 1000);
    // Lets the sleeper reach its first Sleep before the starting counts are taken.
    kernel::Reschedule();
    const int wakeupsBefore = tickSleeperWakeups;
    const pc::DosIdleCounts before = pc::GetDosIdleCounts();
    RunDos("/bin/dash", "-c \"sleep 0.3; printf world; sleep 0.3\"");
    const pc::DosIdleCounts after = pc::GetDosIdleCounts();
    EXPECT_EQ(rt::DosError, 0);
    const std::uint64_t ticks = after.timedOut - before.timedOut;
    // Waits that ended for a reason other than the tick's length running out. If the counts rose
    // by 20 waits and 17 timeouts, this would be 3.
    const std::uint64_t others = after.waits - before.waits - ticks;
    EXPECT_GE(ticks, 2u) << "the clock moves while the child sleeps";
    EXPECT_LE(others, 4u) << "waits not ended by a tick: the child's output and its end";
    ASSERT_TRUE(worldShown) << ScreenText();
    EXPECT_GE(byInputWhenWorldShown - before.byInput, 1u) << "the output ended the wait it came in";
    // One wakeup fewer than the number of whole slices is accepted. Ticks lasting three slices,
    // for example, require at least two wakeups.
    EXPECT_GE(tickSleeperWakeups - wakeupsBefore, int(ticks / kernel::Slice) - 1)
        << "the timer switches to the sleeper at each slice's end inside the idle windows";
  });
}

int wakeups = 0;

void TypeExitAfterTwoWakeups(kernel::TaskParam) {
  for (;;) {
    kernel::Sleep(std::int32_t(kernel::SecondsToTicks(1)));
    // Types on the second wakeup only, while later ones just go on counting. The shell therefore
    // cannot end before this task has been woken twice during its run.
    if (++wakeups != 2) continue;
    std::vector<pc::Byte> codes;
    for (char c : std::string("exit")) hosttools::AppendStroke(codes, hosttools::KeyForChar(c)->key, 0);
    hosttools::AppendStroke(codes, hosttools::keys::Enter, 0);
    // Hands over the codes without waiting for them to be taken, unlike TypeCodes, which halts
    // until the keyboard controller is empty.
    for (pc::Byte code : codes) pc::PressScanCode(code);
  }
}

TEST(RunDos, ATaskThatSleepsASecondAtATimeKeepsRunningWhileTheShellWaits) {
  // Set before the machine boots, so that the program finds the shell under this name when it
  // looks up "comspec" below.
  setenv("COMSPEC", "/bin/dash", 1);
  popup_test::Run([] {
    InitAndSettle();
    pc::InterruptHandler idleBefore = pc::VectorEntry(0x28);
    kernel::CreateTask(TypeExitAfterTwoWakeups, 0, kernel::Pri_Kernel, 1000);
    RunDos(rt::GetEnv("comspec"), "");
    EXPECT_GE(wakeups, 2) << "the shell ended only on the sleeper's keys";
    EXPECT_FALSE(DosTaskActive);
    EXPECT_EQ(pc::VectorEntry(0x28), idleBefore);
    EXPECT_NE(ScreenText().find("exit"), std::string::npos) << "the shell echoed the keys";
  }, popup_test::RealTime());
}

// A task ends the program while the DOS task's child runs: RunDos never returns to unhook
// DOS's idle call, so the unit's exit procedure puts vector 28h back itself. The check runs
// last in the exit chain, after the units' own procedures.
pc::InterruptHandler idleAtStart = nullptr;
rt::ExitProcedure chainAfterCheck = nullptr;
bool idleBackAtTheEnd = false, dosTaskOverAtTheEnd = false;

void CheckIdleVectorAtTheEnd() {
  // Puts the rest of the chain back first, so that the procedures which were there before this one
  // still get their turn.
  rt::ExitChainHead = chainAfterCheck;
  idleBackAtTheEnd = pc::VectorEntry(0x28) == idleAtStart;
  dosTaskOverAtTheEnd = !DosTaskActive;
}

TEST(RunDos, AnEndWhileTheChildRunsPutsBackTheIdleVector) {
  int code = popup_test::Run([] {
    idleAtStart = pc::VectorEntry(0x28);
    chainAfterCheck = rt::ExitChainHead;
    // Hooked before the units are initialised. They put their own exit procedures in front of this
    // one, so it runs after them and sees what they left.
    rt::ExitChainHead = CheckIdleVectorAtTheEnd;
    InitAndSettle();
    kernel::CreateTask([](kernel::TaskParam) {
      while (!DosTaskActive) kernel::Sleep(1);
      // Two more ticks pass with the child running before the halt. The child's five seconds leave
      // ample time for that.
      kernel::Sleep(2);
      rt::Halt(4);
    }, 0, kernel::Pri_Kernel, 1000);
    RunDos("/bin/dash", "-c \"sleep 5\"");
    ADD_FAILURE() << "the DOS task's child ended before the halt";
  }, popup_test::RealTime());
  EXPECT_EQ(code, 4);
  EXPECT_TRUE(idleBackAtTheEnd);
  EXPECT_TRUE(dosTaskOverAtTheEnd);
}

}  // namespace
