// popdemo: the command interpreter runs as the DOS task while F10 switches a task status
// window in the lower third of the screen on and off; EXIT at the prompt ends the program.
//
// The command interpreter needs DOS memory beside the program. On a real PC the program
// keeps to one 64 KB data segment (data, heap and stacks) and gives the rest back to DOS at
// start, which leaves the interpreter room as a 5000-byte stack and a 10000-byte heap
// would. On the virtual PC the interpreter is a process of its own, so no limit is set.
#include <cstdint>

#include "kernel/kernel.h"
#include "port/runtime/console.h"
#include "port/runtime/dosunit.h"
#include "port/runtime/exit.h"
#include "port/runtime/program.h"
#include "port/runtime/text.h"
#include "popup/popup.h"

using namespace kernel;

// The program's stack of 5000 bytes and a heap of at most 10000, which holds the kernel's
// and the popup unit's stacks and the tasks' (about 8.3 KB on a real PC); the rest of the
// PC's memory is the command interpreter's.
OXBOW_PROGRAM_MEMORY(5000, 10000);

namespace {

constexpr char FrameTopLeft = char(201), FrameTopRight = char(187), FrameBottomLeft = char(200),
               FrameBottomRight = char(188), FrameHorizontal = char(205), FrameVertical = char(186);
constexpr char BannerRule = char(196);
constexpr popup::PopupKey F10NoShift = 0x00004400;

// The gate of StatusTask: while it is 0 and StatusTask waits on it, the window is off.
Semaphore StatusSem = nullptr;

[[noreturn]] void Fail(const char* message) {
  rt::PrintLn(message);
  rt::Halt(0);
}

void PutAt(int column, int row, char c) {
  rt::MoveCursor(column, row);
  rt::Print(c);
}

void DrawFrame(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2) {
  PutAt(x1, y1, FrameTopLeft);
  for (int x = x1 + 1; x < x2; ++x) rt::Print(FrameHorizontal);
  rt::Print(FrameTopRight);
  for (int y = y1 + 1; y < y2; ++y) {
    PutAt(x1, y, FrameVertical);
    PutAt(x2, y, FrameVertical);
  }
  PutAt(x1, y2, FrameBottomLeft);
  for (int x = x1 + 1; x < x2; ++x) rt::Print(FrameHorizontal);
  rt::Print(FrameBottomRight);
}

void ShowBanner() {
  rt::ClearWindow();
  rt::PrintLn("               Oxbow Popup Unit Version 2.5");
  rt::PrintLn("                  by the Oxbow toolkit developers");
  char rule[26];
  for (char& c : rule) c = BannerRule;
  rt::PrintLn("                    ", std::string_view(rule, sizeof rule));
  rt::PrintLn();
}

void ShowIntroduction() {
  rt::PrintLn("This program demonstrates several of the capabilities of the Oxbow");
  rt::PrintLn("Toolkit's OxPopup unit:");
  rt::PrintLn("  a) Execution of a DOS application (here COMMAND.COM) as a task");
  rt::PrintLn("  b) Activation of a task by hotkey");
  rt::PrintLn("  c) Parallel execution of a DOS task with the other tasks. The others");
  rt::PrintLn("     can suspend the DOS task when necessary; this is an alternative");
  rt::PrintLn("     to writing TSR's.");
  rt::PrintLn();
  rt::PrintLn("You can now display a task status window in the lower third of the screen");
  rt::PrintLn("by pressing the F10 hotkey. The contents of this window are updated every");
  rt::PrintLn("second; the previous contents of the screen are lost in this demo.");
  rt::PrintLn("Pressing F10 again turns off the status function.");
  rt::PrintLn("The demo program is terminated by typing EXIT at the DOS prompt.");
}

void DrawStatusWindow() {
  DrawFrame(1, 17, 79, 25);
  rt::SetWindow(2, 18, 78, 24);
  rt::ClearWindow();
  rt::PrintLn();
  for (const char* label : {"Idle Loop    ->", "DOS Task     ->", "OxPopup Task ->", "Status Task  ->",
                            "Hotkey Task  ->"}) {
    rt::PrintLn(label);
  }
  rt::SetWindow(18, 18, 78, 24);
  ShowTaskStatus();
  rt::Print("Turn off by pressing F10 again.");
  rt::SetWindow(1, 1, 80, 25);
}

void StatusTask(TaskParam) {
  for (;;) {
    SemWait(StatusSem);
    int column = rt::CursorColumn(), row = rt::CursorRow();
    DrawStatusWindow();
    SemSignal(StatusSem);
    rt::MoveCursor(column, row);
    Sleep(std::int32_t(SecondsToTicks(1)));
  }
}

// Each F10 toggles the gate: taking the count back stops StatusTask at its next wait.
void TriggerTask(TaskParam) {
  std::uint8_t slot = popup::PopupRegister(F10NoShift);
  if (slot == 0) Fail("Error in PopupRegister!");
  for (;;) {
    if (!popup::PopupWait(slot)) Fail("Error in PopupWait!");
    if (SemValue(StatusSem) > 0) {
      SemWait(StatusSem);
    } else {
      SemSignal(StatusSem);
    }
  }
}

void MainBlock() {
  InitKernel();
  popup::InitPopup();
  if (CreateSem(StatusSem) != SemOK) Fail("Error in CreateSem!");
  SemClear(StatusSem);
  if (CreateTask(StatusTask, 0, Pri_Kernel, 300) < 0) Fail("Error in creation of Status task!");
  if (CreateTask(TriggerTask, 0, Pri_Kernel, 100) < 0) Fail("Error in creation of Trigger task!");
  ShowBanner();
  ShowIntroduction();
  popup::PopupOn();
  popup::RunDos(rt::GetEnv("comspec"), rt::PString());
  popup::PopupOff();
  ShowBanner();
  rt::Halt(0);
}

}  // namespace

int main(int argc, char** argv) {
  return rt::ProgramMain(argc, argv, {"popdemo", "Popup demonstration: a DOS task and a hotkey status window"},
                         MainBlock);
}
