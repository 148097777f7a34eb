// prodcons: the bounded-buffer producer-consumer scheme on one screen. Typed keys are
// the items; a producer puts them into a 36-byte ring, a consumer of higher priority
// takes them out and echoes them. Every semaphore operation shows the semaphore's count
// and both tasks' states.
#include <cstdint>
#include <string_view>

#include "kernel/kernel.h"
#include "port/runtime/console.h"
#include "port/runtime/exit.h"
#include "port/runtime/program.h"
#include "port/runtime/text.h"

using namespace kernel;

namespace {

// Code page 437 glyphs.
constexpr char BoxTopLeft = char(218), BoxTopRight = char(191), BoxBottomLeft = char(192),
               BoxBottomRight = char(217), BoxHorizontal = char(196), BoxVertical = char(179),
               BoxTeeDown = char(194), BoxTeeUp = char(193), BoxTeeRight = char(195),
               BoxTeeLeft = char(180), BoxCross = char(197);
constexpr char UpTriangle = char(30), DownArrow = char(25), UpArrow = char(24);
// A stored Return gets this glyph in the buffer row; printing character 13 itself would move the
// cursor instead of marking a slot.
constexpr char ShownReturn = char(188);

constexpr char CtrlS = 19, CtrlQ = 17, Escape = 27, Return = 13;

constexpr std::uint8_t BufferSize = 36;
constexpr int BufferColumn = 21;  // screen column of slot 0
constexpr int EchoWidth = 50;

// Head is the next slot to fill and Tail the next to take; PutByte moves Head and GetByte moves
// Tail. Head == Tail holds for an empty ring and for a full one, so the counts of Full and Empty
// tell the two apart.
char Buffer[BufferSize];
std::uint8_t Head = 0;
std::uint8_t Tail = 0;

// Full counts stored keys and Empty free slots. Critical guards the ring, OutputSem is held while
// the consumer echoes or while Ctrl-S has stopped output, and ProgramEnd releases the main task.
Semaphore Critical, Full, Empty, ProgramEnd, OutputSem;
TaskNo ConsumerNo = 0, ProducerNo = 0;

struct CountCell {
  int column, row;
};
// These columns are set by hand to fall inside the boxes drawn from CountCellWidths: Full's cell
// spans columns 32 to 37 and its count starts at 34. A changed width needs new columns here.
constexpr CountCell ProgramEndCell{12, 15}, OutputSemCell{24, 15}, FullCell{34, 15},
    EmptyCell{42, 15}, CriticalCell{51, 15};

// Positioning and writing stay together: no other task may move the cursor in between.
template <typename... Items>
void WriteAt(int column, int row, const Items&... items) {
  EnterKernel();
  rt::MoveCursor(column, row);
  rt::Print(items...);
  LeaveKernel();
}

// Leaves the output statement open, so callers finish it with rt::Print or rt::EndStatement. They
// also hold the kernel, which keeps the cursor in place between the items.
void Repeat(char c, int count) {
  for (int i = 0; i < count; ++i) rt::WriteItem(rt::Output, c);
}

void PutCharAt(int column, int row, char c) { WriteAt(column, row, c); }

void ShowCount(CountCell cell, std::uint16_t count) {
  // Two columns hold counts up to BufferSize, and the padding wipes an old second digit: 9 after
  // 10 prints as a blank and a 9.
  WriteAt(cell.column, cell.row, rt::Width(std::uint8_t(count), 2));
}

void WriteStateName(int column, int row, TaskNo task) {
  std::string_view name = StateNames[GetTaskState(task)].view();
  EnterKernel();
  rt::MoveCursor(column, row);
  // Right-aligns the name in ten columns; the blanks also wipe what a longer name left there.
  Repeat(' ', 10 - int(name.size()));
  rt::Print(name);
  LeaveKernel();
}

void ShowTaskStates() {
  WriteStateName(65, 9, ConsumerNo);
  WriteStateName(65, 22, ProducerNo);
}

// The count is shown before the wait as well, so a task that is about to block leaves the 0 it met
// on the screen.
void WaitShow(Semaphore s, CountCell cell) {
  ShowCount(cell, SemValue(s));
  SemWait(s);
  ShowCount(cell, SemValue(s));
  ShowTaskStates();
}

// The signal can wake a task of higher priority that runs before the count is read, so the number
// shown need not be one more than the last.
void SignalShow(Semaphore s, CountCell cell) {
  SemSignal(s);
  ShowCount(cell, SemValue(s));
  ShowTaskStates();
}

// Returns false and leaves the ring as it was when no slot is free.
bool PutByte(char b) {
  WaitShow(Critical, CriticalCell);
  // Testing first keeps the producer from blocking on Empty while it holds Critical, which GetByte
  // needs before it can free a slot. The answer stays good because no other task waits on Empty.
  bool stored = SemValue(Empty) != 0;
  if (stored) {
    WaitShow(Empty, EmptyCell);
    Buffer[Head] = b;
    PutCharAt(BufferColumn + Head, 19, ' ');
    PutCharAt(BufferColumn + Head, 21, b == Return ? ShownReturn : b);
    // Wraps after the last slot: (35 + 1) % 36 is 0.
    Head = std::uint8_t((Head + 1) % BufferSize);
    PutCharAt(BufferColumn + Head, 19, DownArrow);
    // The consumer may wake here, but it stops at Critical until the signal below.
    SignalShow(Full, FullCell);
  }
  SignalShow(Critical, CriticalCell);
  return stored;
}

char GetByte() {
  // Full comes before Critical: the other way round, the consumer would sleep on an empty ring
  // while holding Critical, and PutByte could not store the key that wakes it.
  WaitShow(Full, FullCell);
  WaitShow(Critical, CriticalCell);
  char b = Buffer[Tail];
  PutCharAt(BufferColumn + Tail, 23, ' ');
  Tail = std::uint8_t((Tail + 1) % BufferSize);
  PutCharAt(BufferColumn + Tail, 23, UpArrow);
  SignalShow(Critical, CriticalCell);
  SignalShow(Empty, EmptyCell);
  return b;
}

void ShowOverflow() {
  // The colours change and change back inside one kernel section, so no other task's text comes
  // out inverted.
  EnterKernel();
  rt::SetTextColour(rt::Black);
  rt::SetBackground(rt::White);
  rt::MoveCursor(34, 18);
  rt::Print(" Overflow ");
  rt::SetTextColour(rt::White);
  rt::SetBackground(rt::Black);
  LeaveKernel();
}

void ProducerTask(TaskParam) {
  // False while this task holds OutputSem. Without it a second Ctrl-S would block the producer on
  // a semaphore it holds itself, and it could not read the Ctrl-Q that ends the stop; a second
  // Ctrl-Q would raise the count too far for the next Ctrl-S to stop output.
  bool outputRunning = true;
  for (;;) {
    if (!rt::KeyPressed()) {
      Reschedule();
      continue;
    }
    char key = rt::ReadKey();
    if (key == CtrlS) {
      if (outputRunning) {
        WaitShow(OutputSem, OutputSemCell);
        outputRunning = false;
      }
    } else if (key == CtrlQ) {
      if (!outputRunning) {
        SignalShow(OutputSem, OutputSemCell);
        outputRunning = true;
      }
    } else if (!PutByte(key)) {
      ShowOverflow();  // the key is lost
    }
  }
}

void ClearEchoLine() {
  EnterKernel();
  rt::MoveCursor(7, 8);
  Repeat(' ', EchoWidth);
  rt::EndStatement(rt::Output);
  LeaveKernel();
}

void ConsumerTask(TaskParam) {
  std::uint8_t column = 1;
  for (;;) {
    char b = GetByte();
    // Ten blanks wipe the overflow notice, as a slot has just come free.
    WriteAt(34, 18, "          ");
    // Esc is tested before the wait on OutputSem, so stopped output holds it back only when an
    // earlier key is already waiting there.
    if (b == Escape) {
      SignalShow(ProgramEnd, ProgramEndCell);
      continue;
    }
    WaitShow(OutputSem, OutputSemCell);
    // Echo positions 1 to 49 are screen columns 7 to 55. At 50 the line is cleared and the key
    // goes to position 1; Return clears the line and echoes nothing.
    if (column >= EchoWidth || b == Return) {
      ClearEchoLine();
      column = 1;
    }
    if (b != Return) {
      PutCharAt(column + 6, 8, b);
      ++column;
    }
    SignalShow(OutputSem, OutputSemCell);
  }
}

// A box rule: left corner, then for each cell its width in horizontal lines followed by
// the joint (the last joint is the right corner).
void WriteRule(int column, int row, char left, char joint, char right, const int* widths,
               int cells) {
  rt::MoveCursor(column, row);
  rt::WriteItem(rt::Output, left);
  // The five count cells give 46 lines, 4 joints and 2 corners: 52 columns, from 6 to 57.
  for (int i = 0; i < cells; ++i) {
    Repeat(BoxHorizontal, widths[i]);
    rt::WriteItem(rt::Output, i + 1 < cells ? joint : right);
  }
  rt::EndStatement(rt::Output);
}

constexpr int CountCellWidths[] = {12, 11, 6, 7, 10};
constexpr int CountCells = 5;

void WriteCountRow(int row, const std::string_view (&labels)[CountCells],
                   std::string_view trailer) {
  rt::MoveCursor(6, row);
  for (int i = 0; i < CountCells; ++i) {
    rt::WriteItem(rt::Output, BoxVertical);
    rt::WriteItem(rt::Output, labels[i]);
    Repeat(' ', CountCellWidths[i] - int(labels[i].size()));
  }
  rt::Print(BoxVertical, trailer);
}

void DrawLayout() {
  EnterKernel();
  rt::MoveCursor(15, 1);
  rt::Print("P R O C E S S     S Y N C H R O N I Z A T I O N");
  rt::MoveCursor(18, 3);
  rt::Print("Illustration of the producer-consumer problem.");
  rt::MoveCursor(24, 4);
  rt::Print("Oxbow demonstration, 2026");

  constexpr int EchoBox[] = {51};
  WriteRule(5, 7, BoxTopLeft, BoxHorizontal, BoxTopRight, EchoBox, 1);
  rt::MoveCursor(5, 8);
  rt::WriteItem(rt::Output, BoxVertical);
  Repeat(' ', 51);
  rt::Print(BoxVertical, " Consumer Task");
  WriteRule(5, 9, BoxBottomLeft, BoxHorizontal, BoxBottomRight, EchoBox, 1);

  WriteRule(6, 12, BoxTopLeft, BoxTeeDown, BoxTopRight, CountCellWidths, CountCells);
  WriteCountRow(13, {" ProgramEnd", " OutputSem", " Full", " Empty", " Critical"},
                " Semaphores for");
  rt::MoveCursor(6, 14);
  rt::WriteItem(rt::Output, BoxTeeRight);
  for (int i = 0; i < CountCells; ++i) {
    Repeat(BoxHorizontal, CountCellWidths[i]);
    rt::WriteItem(rt::Output, i + 1 < CountCells ? BoxCross : BoxTeeLeft);
  }
  rt::Print(" task and access");
  WriteCountRow(15, {"", "", "", "", ""}, " synchronization");
  WriteRule(6, 16, BoxBottomLeft, BoxTeeUp, BoxBottomRight, CountCellWidths, CountCells);

  rt::MoveCursor(5, 19);
  rt::Print("Head pointer");
  constexpr int BufferBox[] = {BufferSize};
  // The left corner at column 20 puts slot 0 at 21, which is BufferColumn.
  WriteRule(20, 20, BoxTopLeft, BoxHorizontal, BoxTopRight, BufferBox, 1);
  rt::MoveCursor(5, 21);
  rt::Print("  Buffer   ->  ", BoxVertical);
  Repeat(' ', BufferSize);
  rt::Print(BoxVertical, " Producer Task");
  WriteRule(20, 22, BoxBottomLeft, BoxHorizontal, BoxBottomRight, BufferBox, 1);
  rt::MoveCursor(5, 23);
  rt::Print("Tail pointer");

  rt::SetTextColour(rt::Black);
  rt::SetBackground(rt::White);
  rt::MoveCursor(1, 25);
  rt::Print(" Ctrl-S: Stop output   Ctrl-Q: Resume output   ESC: Exit program  ");
  LeaveKernel();
  rt::SetTextColour(rt::White);
  rt::SetBackground(rt::Black);

  for (int column : {25, 35, 42, 51}) {
    PutCharAt(column, 11, UpTriangle);
    PutCharAt(column, 17, UpTriangle);
  }
  PutCharAt(BufferColumn, 19, DownArrow);
  PutCharAt(BufferColumn, 23, UpArrow);
}

bool CreateSemaphores() {
  bool ok = CreateSem(Critical) == SemOK;
  // CreateSem stands to the left of && so that it runs even after an earlier failure.
  ok = CreateSem(Full) == SemOK && ok;
  ok = CreateSem(Empty) == SemOK && ok;
  // Empty and Full start at 36 and 0, matching an empty ring; Critical and OutputSem keep the
  // count CreateSem gives them.
  SemSet(Empty, BufferSize);
  SemClear(Full);
  ok = CreateSem(ProgramEnd) == SemOK && ok;
  SemClear(ProgramEnd);
  ok = CreateSem(OutputSem) == SemOK && ok;
  return ok;
}

void MainBlock() {
  InitKernel();
  for (char& slot : Buffer) slot = ' ';
  Head = 0;
  Tail = 0;
  bool ok = CreateSemaphores();
  ConsumerNo = CreateTask(ConsumerTask, 0, 9, 500);
  ProducerNo = CreateTask(ProducerTask, 0, 5, 500);
  if (!ok || ConsumerNo < 0 || ProducerNo < 0) {
    rt::PrintLn("Error in initialization!");
    rt::Halt(0);
  }
  rt::ClearWindow();
  DrawLayout();
  // The main task waits here until the consumer takes Esc from the ring; then MainBlock returns.
  WaitShow(ProgramEnd, ProgramEndCell);
}

}  // namespace

int main(int argc, char** argv) {
  return rt::ProgramMain(argc, argv, {"prodcons", "Producer-consumer demonstration"}, MainBlock);
}
