// Standard input and output: text files on the console device, the same on both machines.
//
// Output goes where the machine's consoleOutput sends it (runtime/start.h). Input is
// line-edited: keys through the console's read key, echoed, backspace taking back the last
// character, Enter ending the line (echoed as carriage return and line feed).
#include <cstring>

#include "port/runtime/console.h"
#include "runtime/console_reset.h"
#include "runtime/start.h"
#include "runtime/text_device.h"

namespace rt {

TextRec Input;
TextRec Output;

namespace {

constexpr char Enter = '\r';
constexpr char Backspace = '\b';
constexpr char ConsoleName[] = "CON";

bool consoleStarted = false;

void ConsoleOutput(const char* bytes, std::size_t count) { Machine().consoleOutput(bytes, count); }

Word ConsoleWrite(TextRec& f) {
  ConsoleOutput(reinterpret_cast<const char*>(FileBuffer(f)), f.bufferPos);
  f.bufferPos = 0;
  if (Machine().consoleWritten) Machine().consoleWritten();
  return IoOk;
}

void Echo(const char* bytes) { ConsoleOutput(bytes, std::strlen(bytes)); }

// One line into the buffer, with room kept for its carriage return and line feed.
Word ConsoleReadLine(TextRec& f) {
  Byte* buffer = FileBuffer(f);
  Word limit = Word(FileBufferSize(f) < 2 ? 0 : FileBufferSize(f) - 2);
  Word n = 0;
  for (;;) {
    char c = ReadKey();
    if (c == 0) {
      ReadKey();  // an extended key: its scan code is not text
    } else if (c == Enter) {
      break;
    } else if (c == Backspace) {
      if (n > 0) {
        --n;
        Echo("\b \b");
      }
    } else if (n < limit && static_cast<unsigned char>(c) >= ' ') {
      buffer[n++] = Byte(c);
      ConsoleOutput(&c, 1);
    }
  }
  Echo("\r\n");
  buffer[n++] = '\r';
  buffer[n++] = '\n';
  f.bufferPos = 0;
  f.bufferEnd = n;
  return IoOk;
}

Word ConsoleNothing(TextRec&) { return IoOk; }

// Appending to the screen is writing to it.
Word ConsoleOpen(TextRec& f) {
  if (f.mode == ModeInput) {
    f.inOutFunction = ConsoleReadLine;
    f.flushFunction = ConsoleNothing;
  } else {
    f.mode = ModeOutput;
    f.inOutFunction = ConsoleWrite;
    f.flushFunction = ConsoleWrite;
  }
  return IoOk;
}

}  // namespace

void AssignConsole(TextRec& f) {
  f = TextRec{};
  f.bufferPtr = f.buffer;
  f.openFunction = ConsoleOpen;
  f.closeFunction = ConsoleNothing;
  std::memcpy(f.name, ConsoleName, sizeof ConsoleName);
}

bool ConsoleStarted() { return consoleStarted; }
void EndConsole() { consoleStarted = false; }

void StartConsole() {
  ResetConsoleScreen();
  ResetConsoleKeys();
  CheckBreak = true;
  AssignConsole(Input);
  ResetText(Input);
  AssignConsole(Output);
  RewriteText(Output);
  consoleStarted = true;
}

}  // namespace rt
