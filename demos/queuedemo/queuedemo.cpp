// queuedemo: lines typed by the user become elements of a task-safe queue; the program
// lists them and removes the ones whose text the user types again.
#include <cstdint>

#include "kernel/kernel.h"
#include "memguard/heapguard.h"
#include "port/runtime/exit.h"
#include "port/runtime/heap.h"
#include "port/runtime/program.h"
#include "port/runtime/pstring.h"
#include "port/runtime/text.h"
#include "queue/queue.h"

namespace {

using rt::Input;
using rt::Output;

struct TextElement {
  std::uint8_t number;  // entry number, 1 for the first line
  rt::PString text;
};

queue::QueueRec Elements;
std::uint8_t Counter = 0;  // wraps to 0 after 255, as the entry numbers do

bool MatchNumber(void* userData, void* element) {
  return static_cast<TextElement*>(element)->number == *static_cast<std::uint8_t*>(userData);
}

// Exact: same length, same characters, case counts.
bool MatchText(void* userData, void* element) {
  return static_cast<TextElement*>(element)->text == *static_cast<rt::PString*>(userData);
}

// Searching by number lists the elements in the order they were entered; removed numbers
// are skipped silently.
void ShowElements() {
  for (unsigned i = 1; i <= Counter; ++i) {
    std::uint8_t number = std::uint8_t(i);
    auto* element = static_cast<TextElement*>(queue::SearchQueue(Elements, &number, MatchNumber));
    if (element) rt::WriteLn(Output, rt::Width(element->number, 3), ' ', element->text);
  }
}

rt::PString Prompt(const char* text) {
  rt::Write(Output, text);
  rt::PString line;
  rt::ReadLine(Input, line);
  return line;
}

void EnterElements() {
  for (rt::PString line = Prompt("Please enter text: "); line.length > 0;
       line = Prompt("Please enter text: ")) {
    auto* element = static_cast<TextElement*>(rt::HeapAllocate(sizeof(TextElement)));
    ++Counter;
    element->text = line;
    element->number = Counter;
    queue::AppendQueueOrHalt(Elements, element);
  }
}

void RemoveElements() {
  for (rt::PString line = Prompt("Remove element with text: "); line.length > 0;
       line = Prompt("Remove element with text: ")) {
    void* element = queue::SearchQueue(Elements, &line, MatchText);
    if (!element) {
      rt::WriteLn(Output, "Element not found!");
      continue;
    }
    queue::RemoveFromQueue(Elements, element);
    rt::HeapRelease(element, sizeof(TextElement));
    ShowElements();
    rt::WriteLn(Output);
  }
}

void QueueDemo() {
  kernel::InitKernel();
  memguard::InstallHeapGuard();
  Counter = 0;
  queue::InitQueueOrHalt(Elements);
  EnterElements();
  rt::WriteLn(Output, "You have entered", unsigned(Counter), " elements!");
  rt::WriteLn(Output, "Here they are...");
  ShowElements();
  rt::WriteLn(Output);
  rt::WriteLn(Output, "Remove individual elements...");
  RemoveElements();
  rt::Halt(0);
}

}  // namespace

int main(int argc, char** argv) {
  return rt::ProgramMain(argc, argv, {"queuedemo", "Enter, list and remove lines of text in a task-safe queue"},
                         QueueDemo);
}
