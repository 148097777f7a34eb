// A small program on the run time for the host's end-to-end tests: lines on standard
// output (some with code page 437 glyphs), a line read with echo, then keys shown one per
// line until a digit, whose value is the exit code. 'z' stops the process as Ctrl-Z in a
// shell would (the terminal given back first, taken again after SIGCONT).
#include <signal.h>
#include <unistd.h>

#include "port/runtime/console.h"
#include "port/runtime/exit.h"
#include "port/runtime/program.h"
#include "port/runtime/pstring.h"
#include "port/runtime/text.h"

namespace {

void ShowKey(char c) {
  auto code = static_cast<unsigned char>(c);
  if (code == 0) {
    rt::PrintLn("extended ", int(static_cast<unsigned char>(rt::ReadKey())));
  } else if (code >= 0x20 && code < 0x7F) {
    rt::PrintLn("key '", c, "' (", int(code), ")");
  } else {
    rt::PrintLn("key (", int(code), ")");
  }
}

void StopLikeCtrlZ() { kill(getpid(), SIGTSTP); }

void Body() {
  rt::PrintLn("Hello from the virtual PC.");
  rt::PrintLn("Glyphs: \xB3\xDB\x01 end");
  rt::Print("Your name? ");
  rt::PString name;
  rt::ReadLine(rt::Input, name);
  rt::PrintLn("Hello, ", name, ".");
  rt::PrintLn("Press keys, a digit ends.");
  for (;;) {
    char c = rt::ReadKey();
    ShowKey(c);
    if (c == 'z') StopLikeCtrlZ();
    if (c >= '0' && c <= '9') rt::Halt(c - '0');
  }
}

}  // namespace

int main(int argc, char** argv) {
  return rt::ProgramMain(argc, argv, {"hello", "Says hello, reads a line and shows keys until a digit."}, Body);
}
