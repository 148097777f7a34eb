// The DOS task: a program run through DOS as the calling task, with the idle interrupt
// hooked so that the other tasks run while DOS waits.
#include "port/runtime/console.h"
#include "port/runtime/dosunit.h"
#include "popup/internal.h"

namespace popup {

using namespace kernel;

DosStateRec DosState;
pc::InterruptHandler SavedInt28 = nullptr;

namespace {

constexpr pc::Byte IdleVector = 0x28;
constexpr pc::Byte GetDiskTransferAddress = 0x2F;
constexpr pc::Byte SetDiskTransferAddress = 0x1A;
constexpr int InsufficientMemory = 8;

void SaveDosState() {
  pc::Registers r;
  r.SetAH(GetDiskTransferAddress);
  rt::MsDos(r);
  DosState.diskTransferAddress = {r.es, r.bx};
  DosState.breakCheck = rt::CheckBreak;
}

void RestoreDosState() {
  pc::Registers r;
  r.SetAH(SetDiskTransferAddress);
  r.ds = DosState.diskTransferAddress.segment;
  r.dx = DosState.diskTransferAddress.offset;
  rt::MsDos(r);
  rt::CheckBreak = DosState.breakCheck;
}

}  // namespace

// DOS calls this, with its busy byte set, again and again while it waits. The window is
// the one stretch in which the timer may switch tasks although DOS is busy. It lasts until
// the next interrupt (a tick, a key) or until what DOS waits for arrives, so a DOS that
// waits long costs a wakeup per tick, and a key or the child's output is seen at once.
void Int28Handler(pc::Registers& r) {
  const pc::Registers saved = r;
  PollKeyboard();
  DosIdle = true;  // before IF is set: a tick that waited for the sti may switch too
  if (KeyAvailable()) {
    pc::EnableInterrupts();  // DOS reads the key at once: only what is pending is taken
  } else {
    pc::IdleHalt();  // the sti is part of the halt: a key arriving after the look ends it
  }
  pc::DisableInterrupts();
  DosIdle = false;
  r = saved;
  SavedInt28(r);
}

void RunDos(const rt::PString& path, const rt::PString& commandLine) {
  const rt::PString program = path;
  const rt::PString arguments = commandLine;
  // No task switch may see the vectors half swapped or the idle hook half installed.
  EnterKernel();
  // One DOS task at a time: a second one would save the first one's idle hook as the handler
  // to chain to (vector 28h would chain to itself afterwards) and its DOS state over the
  // caller's. It fails as DOS does while a child holds the memory: at once, nothing touched.
  if (DosTaskActive) {
    LeaveKernel();
    rt::DosError = InsufficientMemory;
    return;
  }
  SaveDosState();
  rt::SwapVectors();
  SavedInt28 = rt::GetIntVec(IdleVector);
  SetVectorQuietly(IdleVector, Int28Handler);
  DosTaskActive = true;
  LeaveKernel();
  rt::Exec(program, arguments);  // the DOS error stays in rt::DosError for the caller
  EnterKernel();
  DosTaskActive = false;
  SetVectorQuietly(IdleVector, SavedInt28);
  rt::SwapVectors();
  RestoreDosState();
  LeaveKernel();
}

// The program ends while the DOS task's child runs (a task halted it): RunDos never gets
// back to unhook DOS's idle call, so the unit's exit procedure does it here. The vectors
// the run time swapped for the child stay as the child found them: the start-up ones.
void AbandonDosTask() {
  if (!DosTaskActive) return;
  SetVectorQuietly(IdleVector, SavedInt28);
  DosTaskActive = false;
}

}  // namespace popup
