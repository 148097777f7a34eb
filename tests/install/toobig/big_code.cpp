// More code than one 64 KB code segment holds: 70000 bytes of it in one function.
#include <oxbow/Runtime.h>

asm(".pushsection .text.filler,\"ax\"\n"
    ".globl Filler\n"
    "Filler:\n"
    ".fill 70000, 1, 0x90\n"
    "ret\n"
    ".popsection");
extern "C" void Filler();

int main(int argc, char** argv) {
  return rt::ProgramMain(argc, argv, {"bigcode", "Too much code."}, Filler);
}
