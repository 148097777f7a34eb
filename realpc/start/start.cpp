// Program start on the real PC, from the start code (start.S): constructors, memory given
// back to DOS, the vectors saved, the heap, the console, then main().
#include "port/machine/cpu.h"
#include "port/machine/dos.h"
#include "port/machine/pcmem.h"
#include "port/runtime/exit.h"
#include "port/runtime/program.h"
#include "realpc/cpu/segments.h"
#include "realpc/runtime/breaks.h"
#include "realpc/runtime/real_pc_services.h"
#include "realpc/runtime/vector_guard.h"
#include "runtime/start.h"

int main(int argc, char** argv);

extern "C" {
using Constructor = void (*)();
extern Constructor __init_array_start[];
extern Constructor __init_array_end[];
// The heap's arena: the data segment's free part between .bss and the start-up stack.
extern unsigned char __heap_start[];
extern unsigned char __heap_end[];
// The PSP's segment, stored by the start code.
extern pc::Word oxbow_psp_segment;
// The data segment's paragraphs: data, heap and start-up stack as the build settings ask.
extern unsigned char __data_paragraphs[];
}

namespace rt {
namespace {

constexpr int MaxArguments = 16;

void RunConstructors() {
  for (Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
}

// The program keeps its PSP, its code and its data segment up to the start-up stack's top
// (the heap and stack its build settings ask for); the rest goes back to DOS, which gives
// it to the programs the DOS task runs.
void GiveBackMemory() {
  const auto dataParagraphs = pc::Word(reinterpret_cast<std::uintptr_t>(__data_paragraphs));
  pc::Registers r;
  r.ax = 0x4A00;
  r.es = oxbow_psp_segment;
  r.bx = pc::Word(pc::DataSegment() + dataParagraphs - oxbow_psp_segment);
  pc::Interrupt(0x21, r);
}

// The command tail split at blanks, after the program's name.
char tailText[128];
char* arguments[MaxArguments + 1];
char programName[] = "PROGRAM";

int SplitCommandTail() {
  pc::Byte length = pc::PeekByte({oxbow_psp_segment, pc::PspCommandTail});
  if (length > 126) length = 126;
  for (int i = 0; i < length; ++i) {
    tailText[i] = char(pc::PeekByte({oxbow_psp_segment, pc::Word(pc::PspCommandTail + 1 + i)}));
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
  rt::BeginRun(rt::RealPcServices(oxbow_psp_segment));
  rt::GiveBackMemory();
  rt::SnapshotVectorTable();
  rt::SaveStartupVectors();
  rt::InstallRunTimeHandlers();
  rt::InitHeap(__heap_start, std::size_t(__heap_end - __heap_start));
  rt::FindConsoleOutput();
  rt::StartConsole();
  int argc = rt::SplitCommandTail();
  rt::Halt(main(argc, rt::arguments));
}

// A pure virtual function called, or a global delete reached: the program's own fault.
extern "C" [[noreturn]] void oxbow_PureVirtualCalled() { rt::RunTimeError(211); }
