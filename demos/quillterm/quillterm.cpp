// Quillterm: a small terminal on the serial pipes. A form chooses the port and the line
// format; F1 opens the line and shows what arrives while typed keys are sent; Alt-X goes
// back to the form, Esc in the form ends the program.
#include <cstdint>
#include <string_view>

#include "kernel/kernel.h"
#include "memguard/heapguard.h"
#include "pipe/pipe.h"
#include "port/runtime/console.h"
#include "port/runtime/dosunit.h"
#include "port/runtime/exit.h"
#include "port/runtime/program.h"
#include "port/runtime/text.h"
#include "serial/comdrv.h"
#include "serial/commpipe.h"

namespace {

constexpr const char* Title = "Quillterm V1.00  (Oxbow demonstration, 2026)";
constexpr int FieldCount = 5;
constexpr int LabelWidth = 17;

// The codes marked extended are tested together with Extended, because the same numbers are plain
// characters too: 72 is "H", 80 is "P" and 45 is "-".
enum KeyCode : std::uint8_t {
  KeyTab = 9,
  KeyEsc = 27,
  KeyShiftTab = 15,  // extended
  KeyAltE = 18,      // extended
  KeyAltX = 45,      // extended
  KeyF1 = 59,
  KeyF2 = 60,
  KeyUp = 72,    // extended
  KeyDown = 80,  // extended
};

struct FormField {
  std::uint8_t row;
  std::uint8_t column;
  std::string_view label;
  // The part of the label that DrawLabel writes: 17 of 19 characters, so the highlight leaves out
  // the two trailing blanks.
  std::uint8_t labelWidth;
  std::uint8_t count;
  std::uint8_t choice;  // 1 .. count
  std::string_view choices[9];
};

// Element 0 is unused, so field numbers index the array directly.
FormField Fields[FieldCount + 1];  // 1 .. 5
int CurrentField = 1;
// Belongs to the key WaitKey returned last; the next call overwrites it.
bool Extended = false;
// Set by the key loop in TerminalMode and read by DisplayTask, another task, hence volatile.
volatile bool StopFlag = false;
bool EchoOn = false;

// The choices start at Com1, 9600, no parity, 8 data bits and 1 stop bit. Texts within a field
// have equal length, so a new value fully covers the old one.
void InitFields() {
  Fields[1] = {6, 10, "Com-Port........:  ", LabelWidth, 2, 1, {"Com1:", "Com2:"}};
  Fields[2] = {7, 10, "Transfer rate...:  ", LabelWidth, 9, 8,
               {"110  ", "150  ", "300  ", "600  ", "1200 ", "2400 ", "4800 ", "9600 ", "19200"}};
  Fields[3] = {8, 10, "Parity..........:  ", LabelWidth, 5, 5, {"Space", "Odd  ", "Mark ", "Even ", "None "}};
  Fields[4] = {9, 10, "Data bits.......:  ", LabelWidth, 4, 4, {"5", "6", "7", "8"}};
  Fields[5] = {10, 10, "Stop bits.......:  ", LabelWidth, 2, 1, {"1", "2"}};
}

// The driver's number for a field's choice: the port, rate, parity, data-bits and
// stop-bits tables all start at the first choice.
std::uint8_t DriverNumber(int field) { return std::uint8_t(Fields[field].choice - 1); }

void Colours(int text, int background) {
  rt::SetTextColour(text);
  rt::SetBackground(background);
}

void WriteAt(int column, int row, std::string_view text) {
  rt::MoveCursor(column, row);
  rt::Print(text);
}

void DrawLabel(int field, bool highlighted) {
  const FormField& f = Fields[field];
  if (highlighted)
    Colours(rt::Black, rt::LightGray);
  else
    Colours(rt::LightGray, rt::Black);
  WriteAt(f.column, f.row, f.label.substr(0, f.labelWidth));
  Colours(rt::LightGray, rt::Black);
}

void DrawValue(int field) {
  const FormField& f = Fields[field];
  Colours(rt::White, rt::Black);
  // The value follows the whole label, blanks included: column 10 + 19 = 29.
  WriteAt(f.column + int(f.label.size()), f.row, f.choices[f.choice - 1]);
  Colours(rt::LightGray, rt::Black);
}

// Sleeping between polls lets tasks of lower priority run. An extended key arrives as a 0 followed
// by its code, so a second read fetches the code.
std::uint8_t WaitKey() {
  while (!rt::KeyPressed()) kernel::Sleep(1);
  std::uint8_t key = std::uint8_t(rt::ReadKey());
  Extended = key == 0;
  if (Extended) key = std::uint8_t(rt::ReadKey());
  return key;
}

void SetCursorShape(bool editing) {
  pc::Registers r;
  r.SetAH(0x0F);
  rt::Intr(0x10, r);
  bool mono = r.AL() == 7;
  static constexpr std::uint8_t shapes[2][2][2] = {{{0x06, 0x07}, {0x09, 0x0A}},   // colour
                                                   {{0x0B, 0x0C}, {0x1F, 0x20}}};  // monochrome
  const std::uint8_t* shape = shapes[mono][editing];
  // The first call left its results in r, so the second starts from cleared registers.
  r = pc::Registers{};
  r.SetAH(0x01);
  r.SetCH(shape[0]);
  r.SetCL(shape[1]);
  rt::Intr(0x10, r);
}

void DrawForm() {
  rt::ClearWindow();
  WriteAt(15, 1, Title);
  WriteAt(15, 2, std::string_view("============================================", 44));
  for (int field = 1; field <= FieldCount; ++field) {
    DrawLabel(field, false);
    DrawValue(field);
  }
  rt::MoveCursor(12, 21);
  rt::PrintLn("Select input fields by using tab and backtab;");
  rt::MoveCursor(12, 22);
  rt::PrintLn("Choose from the possible parameters by using the cursor keys.");
  Colours(rt::White, rt::Black);
  rt::MoveCursor(20, 24);
  rt::PrintLn("F1 = Terminal mode  /  Esc = Exit");
  Colours(rt::LightGray, rt::Black);
}

void MoveField(int step) {
  DrawLabel(CurrentField, false);
  CurrentField += step;
  // Wraps at both ends: back from 1 gives 0 and becomes 5, on from 5 gives 6 and becomes 1.
  if (CurrentField < 1) CurrentField = FieldCount;
  if (CurrentField > FieldCount) CurrentField = 1;
  DrawLabel(CurrentField, true);
}

// Stores the choice in Fields at once, wrapping like MoveField: one step on from 19200, choice 9,
// gives 10 and so 110, choice 1.
void StepChoice(int step) {
  FormField& f = Fields[CurrentField];
  int choice = f.choice + step;
  if (choice < 1) choice = f.count;
  if (choice > f.count) choice = 1;
  f.choice = std::uint8_t(choice);
  if (f.count > 1) DrawValue(CurrentField);
}

// The codes alone end editing, extended or not: Esc, F1 and F2, and so ";" and "<".
std::uint8_t EditForm(int start) {
  // A start outside the form falls back to the first field.
  CurrentField = (start >= 1 && start <= FieldCount) ? start : 1;
  SetCursorShape(true);
  DrawLabel(CurrentField, true);
  std::uint8_t key;
  do {
    key = WaitKey();
    if (Extended && key == KeyShiftTab)
      MoveField(-1);
    else if (Extended && key == KeyUp)
      StepChoice(-1);
    else if (Extended && key == KeyDown)
      StepChoice(+1);
    else if (!Extended && key == KeyTab)
      MoveField(+1);
  } while (key != KeyEsc && key != KeyF1 && key != KeyF2);
  SetCursorShape(false);
  return key;
}

void SendKey(char c) {
  if (EchoOn) rt::Print(c);
  rt::Write(commpipe::AuxOut, c);
  // A failed write ends the whole program with exit code 1, not just the terminal session.
  if (rt::TakeIoResult() != 0) {
    rt::PrintLn("Error in writing to AuxOut!");
    rt::Halt(1);
  }
}

void DisplayTask(kernel::TaskParam) {
  char c = rt::ReadChar(commpipe::AuxIn);
  for (;;) {
    // Both tests come after a read and before the print, so a character that arrives once StopFlag
    // is set, or a read that failed, is not shown. While the task is inside ReadChar it does not
    // see the flag.
    if (StopFlag) return;
    if (rt::TakeIoResult() != 0) return;
    rt::Print(c);
    c = rt::ReadChar(commpipe::AuxIn);
  }
}

void TerminalMode() {
  // The line is opened before DisplayTask exists, since that task reads AuxIn at once. The
  // defaults pass 0, 7, 4, 3 and 0 for port, rate, parity, data bits and stop bits.
  commpipe::OpenAux(DriverNumber(1), DriverNumber(2), DriverNumber(3), DriverNumber(4), DriverNumber(5), 2048);
  kernel::TaskNo display = kernel::CreateTask(DisplayTask, 0, 6, 500);
  if (display < 0) {
    rt::PrintLn("Error from CreateTask!");
    rt::Halt(1);
  }
  Colours(rt::LightGray, rt::Black);
  rt::ClearWindow();
  rt::PrintLn(Title);
  rt::PrintLn(std::string_view("----------------------------------------", 40));
  rt::PrintLn();
  rt::PrintLn("Alt-X: Exit the program");
  rt::PrintLn("Alt-E: Toggle echo mode");
  rt::PrintLn();
  rt::PrintLn("Quillterm online...");
  rt::PrintLn();
  do {
    std::uint8_t key = WaitKey();
    if (Extended && key == KeyAltX) {
      // Ends this loop and tells DisplayTask to return; Alt-X itself is not sent.
      StopFlag = true;
    } else if (Extended && key == KeyAltE) {
      EchoOn = !EchoOn;
      rt::Print("Echo is ");
      rt::PrintLn(EchoOn ? "on" : "off");
    } else {
      SendKey(char(key));
    }
  } while (!StopFlag);
  commpipe::CloseAux(display);
}

void Quillterm() {
  kernel::InitKernel();
  comdrv::InitComDrv();
  memguard::InstallHeapGuard();
  oxpipe::InitPipeUnit();
  // Three kernel ticks to a BIOS tick, which also shortens the Sleep(1) between WaitKey's polls.
  kernel::SetTickRate(3);
  kernel::SetSlice(1, 10);
  InitFields();
  CurrentField = 1;
  std::uint8_t key;
  do {
    // Left set by the last session, the flag would end the next one after a single key.
    StopFlag = false;
    DrawForm();
    // Editing resumes at the field last used. F2 also returns from EditForm, but here it just
    // redraws the form.
    key = EditForm(CurrentField);
    if (key == KeyF1) TerminalMode();
  } while (key != KeyEsc);
  Colours(rt::LightGray, rt::Black);
  rt::ClearWindow();
  rt::PrintLn("Have a nice day...");
  rt::Halt(0);
}

}  // namespace

int main(int argc, char** argv) {
  return rt::ProgramMain(argc, argv, {"quillterm", "A terminal on the serial line"}, Quillterm);
}
