// A small DOS program for the DOSBox runner's own tests, built as a .COM and as an .EXE: it shows every key the BIOS
// delivers as its 16h code, so that a key script can be checked key by key, and ends
// with an exit code chosen on its command line.
//
//   PROBE          show keys until Enter; the exit code is the number of keys before it
//   PROBE 42       end at once with exit code 42
//   PROBE H        hang until Ctrl-Break (interrupt 1Bh) ends it with exit code 99
//                  (the runner's timeout)
//   PROBE X        hang deaf to everything (the runner's last resort)
//   PROBE S        COM1 at 9600 baud through the BIOS: sends "HELLO", then echoes each byte
//                  it receives in upper case until a '.'; the exit code is the bytes received
#include "realpc/runtime/automation.h"

// Start, for a .COM (one segment, all memory DOS has) and an .EXE (a code segment of its
// own; DOS sets SS to the data segment and gives it exactly 64 KB). A .COM keeps 64 KB and
// gives the rest back, so that the automation can take its screen buffers from DOS. Then
// DS = ES = SS, the data cleared, and the program called with ESP's upper half clear, since
// compiled code addresses the stack through ESP.
asm(R"(
    .section .startup,"ax",@progbits
    .code16
    .globl _start
_start:
    movw %cs, %ax
    movw %ss, %bx
    cmpw %ax, %bx
    jne 1f
    movw $0x1000, %bx
    movb $0x4A, %ah
    int $0x21
1:  movw %ss, %ax
    movw %ax, %ds
    movw %ax, %es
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

// The command tail's text, from offset 81h of the program segment prefix (DOS 62h).
unsigned char CommandTail(unsigned i) {
  unsigned short psp;
  asm volatile("movb $0x62, %%ah\n\tint $0x21" : "=b"(psp) : : "ax", "memory");
  unsigned char c;
  asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovb %%es:(%%bx), %0\n\tpopw %%es"
               : "=a"(c) : "c"(psp), "b"(static_cast<unsigned short>(0x81 + i)) : "memory");
  return c;
}

// The BIOS answers in AX: every call takes it as an output too.
void SerialInit() {
  unsigned short ax = 0x00E3;  // 9600 baud, no parity, 1 stop bit, 8 data bits
  asm volatile("int $0x14" : "+a"(ax) : "d"(0) : "cc", "memory");
}

void SerialSend(char c) {
  unsigned short ax = 0x0100 | static_cast<unsigned char>(c);
  asm volatile("int $0x14" : "+a"(ax) : "d"(0) : "cc", "memory");
}

bool SerialReady() {
  unsigned short status;
  asm volatile("int $0x14" : "=a"(status) : "0"(0x0300), "d"(0) : "cc", "memory");
  return (status & 0x0100) != 0;
}

bool SerialSent() {
  unsigned short status;
  asm volatile("int $0x14" : "=a"(status) : "0"(0x0300), "d"(0) : "cc", "memory");
  return (status & 0x4000) != 0;
}

// The BIOS tick count at 0040:006Ch.
unsigned short Ticks() {
  unsigned short ticks;
  asm volatile("pushw %%es\n\tmovw $0x40, %%ax\n\tmovw %%ax, %%es\n\tmovw %%es:0x6C, %%ax\n\tpopw %%es"
               : "=a"(ticks) : : "memory");
  return ticks;
}

void WaitTicks(unsigned short count) {
  unsigned short start = Ticks();
  while (static_cast<unsigned short>(Ticks() - start) < count) asm volatile("hlt");
}

char SerialReceive() {
  unsigned short got;
  asm volatile("int $0x14" : "=a"(got) : "0"(0x0200), "d"(0) : "cc", "memory");
  return char(got & 0xFF);
}

void RestoreBreak();

[[noreturn]] void Exit(int code) {
  RestoreBreak();
  rt::AutomationEnd(code);
  asm volatile("movb $0x4C, %%ah\n\tint $0x21" : : "a"(code & 0xFF) : "memory");
  __builtin_unreachable();
}

// Ctrl-Break, as the programs' run time takes it: the BIOS calls interrupt 1Bh, which the
// probe hooks and notes. (Some emulators' DOS hooks 1Bh too, clears the BIOS's break flag
// and answers with DOS's interrupt 23h, which would end the program without its exit
// report: the probe's 23h goes on instead.)
asm(R"(
    .pushsection .text.break,"ax",@progbits
    .code16
probe_broken:
    .byte 0
probe_int1b:
    movb $1, %cs:probe_broken
probe_int23:
    iret
    .code16gcc
    .popsection
)");

void SetVector(unsigned char number, unsigned short offset) {
  asm volatile("pushw %%ds\n\tpushw %%cs\n\tpopw %%ds\n\tint $0x21\n\tpopw %%ds"
               : : "a"(static_cast<unsigned short>(0x2500 | number)), "d"(offset) : "memory");
}

// DOS puts 23h back when the program ends, 1Bh is the program's to put back.
unsigned short old1bSegment, old1bOffset;

void HookBreak() {
  asm volatile("pushw %%es\n\tmovw $0x351B, %%ax\n\tint $0x21\n\tmovw %%es, %%cx\n\tpopw %%es"
               : "=c"(old1bSegment), "=b"(old1bOffset) : : "ax", "memory");
  unsigned short int1b, int23;
  asm volatile("movw $probe_int1b, %0\n\tmovw $probe_int23, %1" : "=r"(int1b), "=r"(int23));
  SetVector(0x1B, int1b);
  SetVector(0x23, int23);
}

void RestoreBreak() {
  asm volatile("pushw %%ds\n\tmovw %1, %%ds\n\tmovw $0x251B, %%ax\n\tint $0x21\n\tpopw %%ds"
               : : "d"(old1bOffset), "r"(old1bSegment) : "ax", "memory");
}

bool BreakSeen() {
  unsigned char flag;
  asm volatile("movb %%cs:probe_broken, %0" : "=r"(flag) : : "memory");
  return flag != 0;
}

}  // namespace

extern "C" [[noreturn]] void probe_main() {
  HookBreak();
  rt::AutomationStart();
  unsigned i = 0;
  while (CommandTail(i) == ' ') ++i;
  if (CommandTail(i) == 'H' || CommandTail(i) == 'X') {
    bool deaf = CommandTail(i) == 'X';
    Print("hanging\r\n");
    for (;;) {
      asm volatile("hlt");
      if (!deaf && BreakSeen()) Exit(99);
    }
  }
  if (CommandTail(i) == 'S') {
    SerialInit();
    for (const char* text = "HELLO\r\n"; *text != 0; ++text) SerialSend(*text);
    int received = 0;
    for (char c = 0; c != '.';) {
      if (!SerialReady()) continue;
      c = SerialReceive();
      ++received;
      SerialSend(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
    }
    // DOSBox drops what its null modem still holds when it quits: give the echo time to
    // leave (the transmitter empty, then two timer ticks).
    while (!SerialSent()) {
    }
    WaitTicks(2);
    Exit(received);
  }
  if (CommandTail(i) >= '0' && CommandTail(i) <= '9') {
    int code = 0;
    for (; CommandTail(i) >= '0' && CommandTail(i) <= '9'; ++i) code = code * 10 + (CommandTail(i) - '0');
    Exit(code);
  }
  // A smiling face and a rule: glyphs of code page 437 for the dump's check.
  Print("Oxbow probe: keys as 16h codes, Enter ends \x01\xC4\xC4\r\n");
  int keys = 0;
  for (unsigned short key; (key = ReadKey()) != 0x1C0D; ++keys) {
    PrintHex(key);
    PutChar(' ');
  }
  Print("\r\nend\r\n");
  Exit(keys);
}
