// Program start on the real PC, from the start code (boot/start.S): constructors, memory
// given back to DOS, the vectors saved, the heap, the console, then main().
#include "port/machine/cpu.h"
#include "virtualpc/devices/lowmem.h"
#include "port/runtime/exit.h"
#include "port/runtime/heap.h"
#include "port/runtime/program.h"
#include "runtime/start.h"
#include "realpc/cpu/segments.h"
#include "realpc/runtime/automation.h"
#include "realpc/runtime/breaks.h"
#include "realpc/runtime/vector_guard.h"

int main(int argc, char** argv);

extern "C" {
using Constructor = void (*)();
extern Constructor __init_array_start[];
extern Constructor __init_array_end[];
}

namespace rt {

std::size_t ArenaRoom();

namespace {

constexpr pc::Word DataSegmentParagraphs = 0x1000;  // 64 KB
constexpr pc::Word PspCommandTail = 0x80;
constexpr int MaxArguments = 16;

void RunConstructors() {
  for (Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
}

// The program keeps its PSP, code and 64 KB of data; the rest goes back to DOS, which
// gives it to the programs the DOS task runs.
void GiveBackMemory() {
  pc::Registers r;
  r.ax = 0x4A00;
  r.es = oxbow_psp_segment;
  r.bx = pc::Word(pc::DataSegment() + DataSegmentParagraphs - oxbow_psp_segment);
  pc::Interrupt(0x21, r);
}

// The command tail split at blanks, after the program's name.
char tailText[128];
char* arguments[MaxArguments + 1];
char programName[] = "PROGRAM";

int SplitCommandTail() {
  pc::Byte length = pc::PeekByte({oxbow_psp_segment, PspCommandTail});
  if (length > 126) length = 126;
  for (int i = 0; i < length; ++i) {
    tailText[i] = char(pc::PeekByte({oxbow_psp_segment, pc::Word(PspCommandTail + 1 + i)}));
  }
  tailText[length] = '\0';
  int argc = 0;
  arguments[argc++] = programName;
  char* p = tailText;
  while (*p && argc < MaxArguments) {
    while (*p == ' ' || *p == '\t') *p++ = '\0';
    if (!*p) break;
    arguments[argc++] = p;
    while (*p && *p != ' ' && *p != '\t') ++p;
  }
  arguments[argc] = nullptr;
  return argc;
}

}  // namespace

int ProgramMain(int, char**, const ProgramInfo&, MainBlock body) {
  body();
  Halt(0);
}

}  // namespace rt

extern "C" [[noreturn]] void oxbow_Start() {
  rt::RunConstructors();
  rt::BeginRun();
  rt::GiveBackMemory();
  rt::SnapshotVectorTable();
  rt::SaveStartupVectors();
  rt::AutomationStart();
  rt::InstallRunTimeHandlers();
  rt::InitHeap(rt::ArenaRoom());
  rt::StartConsole();
  int argc = rt::SplitCommandTail();
  rt::Halt(main(argc, rt::arguments));
}
