// The unit's initialisation, its exit procedure and the system dump task.
#include "port/runtime/heap.h"
#include "port/runtime/text.h"
#include "kernel/stack_report.h"
#include "popup/internal.h"

namespace popup {

using namespace kernel;

std::uint8_t SysDumpSlot = 0;
rt::ExitProcedure SavedExitProc = nullptr;
volatile bool DosTaskActive = false;

namespace {

constexpr std::uint16_t SysDumpStack = 300;

[[noreturn]] void InitialisationError() {
  rt::PrintLn("Error during initialisation of OxPopUp!");
  rt::PrintLn("A semaphore could not created or the Sys-Dump-Task could");
  rt::PrintLn("not be started/registered!");
  rt::Halt(0);
}

// The keyboard interrupt runs on this block, so the interrupted task's stack needs no room
// for its work. It lives as long as the program, as the hook does.
void AllocateInt09Stack() {
  std::size_t bytes = Int09StackAllocation();
  if (rt::HeapLargestFree() < std::int32_t(bytes)) {
    rt::PrintLn("No memory for Int09 stack! Terminating.");
    rt::Halt(1);
  }
  Int09Stack.stack = pc::AllocateStack(rt::HeapAllocate(bytes), Int09StackSize, pc::StackRole::Toolkit);
  Int09Stack.bytes = bytes;
  Int09Stack.top = pc::StackTop(Int09Stack.stack);
}

void CreateUnitSemaphores() {
  for (Semaphore* s : {&KeyRingLock, &KeysAvailable, &SlotsFree, &HotkeyLock}) {
    if (CreateSem(*s) != SemOK) InitialisationError();
  }
}

}  // namespace

void InitPopup() {
  AllocateInt09Stack();
  KernelFlagsPtr = GetKernelFlags();
  CreateUnitSemaphores();
  FlushKeys();
  ClearHotkeys();
  SysDumpSlot = PopupRegister(SysDumpKey);
  if (SysDumpSlot == 0) InitialisationError();
  if (CreateTask(SysDumpTask, 0, Pri_Kernel, SysDumpStack) < 0) InitialisationError();
  PopupOn();
  DosTaskActive = false;
  DiscardKeys = false;
  SavedExitProc = rt::ExitChainHead;
  rt::ExitChainHead = PopupExit;
  HookKeyboard();
  Hooked = true;
  // Keys typed before the hook existed would wait in the BIOS buffer for the next key.
  PollKeyboard();
}

void PopupExit() {
  NoteStackDepth("int09", 0, Int09Stack.stack);
  AbandonDosTask();
  if (Hooked) {
    UnhookKeyboard();
    Hooked = false;
  }
  rt::ExitChainHead = SavedExitProc;
}

// The report goes to the standard output, so it appears at the cursor of whatever console
// window is current.
void SysDumpTask(TaskParam) {
  while (PopupWait(SysDumpSlot)) ShowTaskStatus();
  rt::PrintLn("Sys-Dump: PopupWait = False! - Terminating!");
  TaskExit();
}

}  // namespace popup
