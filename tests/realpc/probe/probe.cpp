// A small DOS program for the DOSBox runner's own tests: it shows every key the BIOS
// delivers as its 16h code, so that a key script can be checked key by key, and ends
// with an exit code chosen on its command line.
//
//   PROBE          show keys until Enter; the exit code is the number of keys before it
//   PROBE 42       end at once with exit code 42
//   PROBE H        hang (for the runner's timeout)
#include "realpc/runtime/automation.h"

// .COM start: DOS gives the program all memory; keep 64 KB so that the automation can
// take its screen buffers from DOS, clear the data, and call the program with ESP's
// upper half clear, since compiled code addresses the stack through ESP.
asm(R"(
    .section .startup,"ax",@progbits
    .code16
    .globl _start
_start:
    movw $0x1000, %bx
    movb $0x4A, %ah
    int $0x21
    cld
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    andl $0xFFFF, %esp
    calll probe_main
    .code16gcc
    .text
)");

namespace {

void PutChar(char c) { asm volatile("movb $0x02, %%ah\n\tint $0x21" : : "d"(c) : "ax", "memory"); }

void Print(const char* text) {
  while (*text != 0) PutChar(*text++);
}

void PrintHex(unsigned short value) {
  const char* digits = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) PutChar(digits[(value >> shift) & 15]);
}

unsigned short ReadKey() {
  unsigned short key;
  asm volatile("movb $0x10, %%ah\n\tint $0x16" : "=a"(key) : : "cc", "memory");
  return key;
}

unsigned char CommandTail(unsigned i) {
  // The program segment prefix is this segment: the tail's length at 80h, text from 81h.
  return *reinterpret_cast<volatile unsigned char*>(0x81 + i);
}

[[noreturn]] void Exit(int code) {
  rt::AutomationEnd(code);
  asm volatile("movb $0x4C, %%ah\n\tint $0x21" : : "a"(code & 0xFF) : "memory");
  __builtin_unreachable();
}

}  // namespace

extern "C" [[noreturn]] void probe_main() {
  rt::AutomationStart();
  unsigned i = 0;
  while (CommandTail(i) == ' ') ++i;
  if (CommandTail(i) == 'H') {
    Print("hanging\r\n");
    for (;;) asm volatile("hlt");
  }
  if (CommandTail(i) >= '0' && CommandTail(i) <= '9') {
    int code = 0;
    for (; CommandTail(i) >= '0' && CommandTail(i) <= '9'; ++i) code = code * 10 + (CommandTail(i) - '0');
    Exit(code);
  }
  Print("Oxbow probe: keys as 16h codes, Enter ends\r\n");
  int keys = 0;
  for (unsigned short key; (key = ReadKey()) != 0x1C0D; ++keys) {
    PrintHex(key);
    PutChar(' ');
  }
  Print("\r\nend\r\n");
  Exit(keys);
}
