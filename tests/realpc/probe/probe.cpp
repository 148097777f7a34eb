// A small DOS program for the DOSBox runner's own tests, built as a .COM and as an .EXE.
// It knows nothing of the runner: what the runner learns of it, it learns from outside.
// It shows every key the BIOS delivers as its 16h code, so that a key script can be
// checked key by key, and ends in the ways a DOS program can end.
//
//   PROBE          show keys until Enter; the exit code is the number of keys before it
//   PROBE 42       end at once through 21h 4Ch with exit code 42
//   PROBE Z        end through interrupt 20h (exit code 0; the .COM only: CS is the PSP)
//   PROBE O        end through 21h function 00h (exit code 0; the .COM only)
//   PROBE R        stay resident through 21h 31h with exit code 7
//   PROBE C        run itself as a child that ends with exit code 9, then end with 5
//   PROBE V        end with exit code 0 leaving vector 66h (a user vector) set
//   PROBE F        wait a second, empty the BIOS keyboard buffer behind the BIOS's back,
//                  then show keys as PROBE does: keys typed before it reads are lost
//   PROBE B        look at the keyboard as a DOS's console input does, inside DOS: the
//                  busy byte set, 16h looked at, a second's wait, what was typed thrown
//                  away, then DOS's idle call (28h); then show keys as PROBE does
//   PROBE D        read keys through DOS (21h 08h) until Enter, showing each character's
//                  code; the exit code is the number of characters before it
//   PROBE P        ask the BIOS for the printer's status, initialise it and print a byte
//                  (17h functions 02h, 01h, 00h on LPT1); shows each answer's AH and the
//                  port the BIOS data area names for LPT1, then waits for Enter
//   PROBE H        hang until Ctrl-Break (interrupt 1Bh) ends it with exit code 99 (the
//                  runner's timeout)
//   PROBE X        hang deaf to everything (the runner's last resort)
//   PROBE S        COM1 at 9600 baud through the BIOS: sends "HELLO", then echoes each byte
//                  it receives in upper case until a '.'; the exit code is the bytes received

// Start, for a .COM (one segment, all memory DOS has) and an .EXE (a code segment of its
// own; DOS sets SS to the data segment and gives it exactly 64 KB). A .COM keeps 64 KB and
// gives the rest back, so that it can run a child. Then DS = ES = SS, the data cleared,
// and the program called with ESP's upper half clear, since compiled code addresses the
// stack through ESP.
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

using Word = unsigned short;

void PutChar(char c) { asm volatile("movb $0x02, %%ah\n\tint $0x21" : : "d"(c) : "ax", "memory"); }

void Print(const char* text) {
  while (*text != 0) PutChar(*text++);
}

void PrintHex(Word value, int digits = 4) {
  const char* hex = "0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) PutChar(hex[(value >> shift) & 15]);
}

Word ReadKey() {
  Word key;
  asm volatile("movb $0x10, %%ah\n\tint $0x16" : "=a"(key) : : "cc", "memory");
  return key;
}

Word PspSegment() {
  Word psp;
  asm volatile("movb $0x62, %%ah\n\tint $0x21" : "=b"(psp) : : "ax", "memory");
  return psp;
}

unsigned char PeekByte(Word segment, Word offset) {
  unsigned char c;
  asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovb %%es:(%%bx), %0\n\tpopw %%es"
               : "=a"(c) : "c"(segment), "b"(offset) : "memory");
  return c;
}

Word PeekWord(Word segment, Word offset) { return Word(PeekByte(segment, offset) | PeekByte(segment, Word(offset + 1)) << 8); }

// The command tail's text, from offset 81h of the program segment prefix.
unsigned char CommandTail(unsigned i) { return PeekByte(PspSegment(), Word(0x81 + i)); }

// The BIOS answers in AX: every call takes it as an output too.
void SerialInit() {
  Word ax = 0x00E3;  // 9600 baud, no parity, 1 stop bit, 8 data bits
  asm volatile("int $0x14" : "+a"(ax) : "d"(0) : "cc", "memory");
}

void SerialSend(char c) {
  Word ax = Word(0x0100 | static_cast<unsigned char>(c));
  asm volatile("int $0x14" : "+a"(ax) : "d"(0) : "cc", "memory");
}

bool SerialStatus(Word bit) {
  Word status;
  asm volatile("int $0x14" : "=a"(status) : "0"(0x0300), "d"(0) : "cc", "memory");
  return (status & bit) != 0;
}

char SerialReceive() {
  Word got;
  asm volatile("int $0x14" : "=a"(got) : "0"(0x0200), "d"(0) : "cc", "memory");
  return char(got & 0xFF);
}

// The BIOS tick count at 0040:006Ch.
Word Ticks() { return PeekWord(0x40, 0x6C); }

void WaitTicks(Word count) {
  Word start = Ticks();
  while (Word(Ticks() - start) < count) asm volatile("hlt");
}

[[noreturn]] void Exit(int code) {
  asm volatile("movb $0x4C, %%ah\n\tint $0x21" : : "a"(code & 0xFF) : "memory");
  __builtin_unreachable();
}

// The BIOS sets bit 7 of 0040:0071h on Ctrl-Break.
// Ctrl-Break as a program's run time takes it: the BIOS calls interrupt 1Bh, which the
// probe hooks and notes. Some emulators' DOS hooks 1Bh too, clears the BIOS's break flag
// and answers with DOS's interrupt 23h, whose default ends the program: the probe's 23h
// goes on instead (DOS puts 23h back when the program ends; 1Bh is the probe's to put back).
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

void SetCodeVector(unsigned char number, Word offset) {
  asm volatile("pushw %%ds\n\tpushw %%cs\n\tpopw %%ds\n\tint $0x21\n\tpopw %%ds"
               : : "a"(Word(0x2500 | number)), "d"(offset) : "memory");
}

bool BreakSeen() {
  unsigned char flag;
  asm volatile("movb %%cs:probe_broken, %0" : "=r"(flag) : : "memory");
  return flag != 0;
}

[[noreturn]] void Hang(bool deaf) {
  Word old1bSegment, old1bOffset, int1b, int23;
  asm volatile("pushw %%es\n\tmovw $0x351B, %%ax\n\tint $0x21\n\tmovw %%es, %%cx\n\tpopw %%es"
               : "=c"(old1bSegment), "=b"(old1bOffset) : : "ax", "memory");
  asm volatile("movw $probe_int1b, %0\n\tmovw $probe_int23, %1" : "=r"(int1b), "=r"(int23));
  SetCodeVector(0x1B, int1b);
  SetCodeVector(0x23, int23);
  Print("hanging\r\n");
  for (;;) {
    asm volatile("hlt");
    if (!deaf && BreakSeen()) break;
  }
  asm volatile("pushw %%ds\n\tmovw %1, %%ds\n\tmovw $0x251B, %%ax\n\tint $0x21\n\tpopw %%ds"
               : : "d"(old1bOffset), "r"(old1bSegment) : "ax", "memory");
  Exit(99);
}

[[noreturn]] void Serial() {
  SerialInit();
  for (const char* text = "HELLO\r\n"; *text != 0; ++text) SerialSend(*text);
  int received = 0;
  for (char c = 0; c != '.';) {
    if (!SerialStatus(0x0100)) continue;
    c = SerialReceive();
    ++received;
    SerialSend(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
  }
  // DOSBox drops what its null modem still holds when it quits: give the echo time to
  // leave (the transmitter empty, then two timer ticks).
  while (!SerialStatus(0x4000)) {
  }
  WaitTicks(2);
  Exit(received);
}

// The printer as the BIOS answers it: AH after each call, then the port of LPT1.
[[noreturn]] void Printer() {
  Print("printer");
  const Word functions[] = {0x0200, 0x0100, 0x0041};
  for (Word function : functions) {
    Word ax = function;
    asm volatile("int $0x17" : "+a"(ax) : "d"(0) : "cc", "memory");
    Print(" ");
    PrintHex(Word(ax >> 8), 2);
  }
  Print(" port ");
  PrintHex(PeekWord(0x40, 0x08));
  Print("\r\n");
  while (ReadKey() != 0x1C0D) {
  }
  Exit(0);
}

// The path of this program, after the environment's strings (DOS 3 and later).
const char* OwnPath(char* out, unsigned size) {
  Word env = PeekWord(PspSegment(), 0x2C);
  Word at = 0;
  while (PeekByte(env, at) != 0 || PeekByte(env, Word(at + 1)) != 0) ++at;
  at = Word(at + 4);
  unsigned n = 0;
  for (char c; (c = char(PeekByte(env, Word(at + n)))) != 0 && n + 1 < size; ++n) out[n] = c;
  out[n] = 0;
  return out;
}

// 21h 4B00h with a parameter block of this segment: the child ends before the parent.
[[noreturn]] void RunChild() {
  static char path[80];
  static char tail[] = "\x02 9\r";
  struct {
    Word environment, tailOffset, tailSegment, fcb1Offset, fcb1Segment, fcb2Offset, fcb2Segment;
  } __attribute__((packed)) static block;
  Word ds;
  asm volatile("movw %%ds, %0" : "=r"(ds));
  block = {0, Word(reinterpret_cast<unsigned long>(tail)), ds, 0x5C, PspSegment(), 0x6C, PspSegment()};
  OwnPath(path, sizeof path);
  bool failed;
  asm volatile("int $0x21"
               : "=@ccc"(failed)
               : "a"(0x4B00), "d"(Word(reinterpret_cast<unsigned long>(path))),
                 "b"(Word(reinterpret_cast<unsigned long>(&block)))
               : "cx", "si", "di", "memory");
  Word child;
  asm volatile("movb $0x4D, %%ah\n\tint $0x21" : "=a"(child) : : "memory");
  Print(failed ? "child not run\r\n" : "child ended with ");
  if (!failed) {
    PrintHex(Word(child & 0xFF), 2);
    Print("\r\n");
  }
  Exit(5);
}

// Vector 66h set to this program and left so.
[[noreturn]] void LeaveVector() {
  Word psp = PspSegment();
  asm volatile("pushw %%ds\n\tmovw %0, %%ds\n\tmovw $0x2566, %%ax\n\tmovw $0x0100, %%dx\n\tint $0x21\n\tpopw %%ds"
               : : "r"(psp) : "ax", "dx", "memory");
  Exit(0);
}

[[noreturn]] void StayResident() {
  asm volatile("movw $0x3107, %%ax\n\tmovw $0x1000, %%dx\n\tint $0x21" : : : "ax", "dx", "memory");
  __builtin_unreachable();
}

// The BIOS buffer emptied without the BIOS: head = tail at 0040:001A.
void ForgetTypedKeys() {
  asm volatile("pushw %%es\n\tmovw $0x40, %%ax\n\tmovw %%ax, %%es\n\tmovw %%es:0x1C, %%ax\n\tmovw %%ax, %%es:0x1A\n\tpopw %%es"
               : : : "ax", "memory");
}

[[noreturn]] void ShowKeys() {
  // A smiling face and a rule: glyphs of code page 437 for the dump's check.
  Print("Oxbow probe: keys as 16h codes, Enter ends \x01\xC4\xC4\r\n");
  int keys = 0;
  for (Word key; (key = ReadKey()) != 0x1C0D; ++keys) {
    PrintHex(key);
    PutChar(' ');
  }
  Print("\r\nend\r\n");
  Exit(keys);
}

// DOS's busy byte, from 21h 34h.
void SetDosBusy(unsigned char value) {
  asm volatile("pushw %%es\n\tmovb $0x34, %%ah\n\tint $0x21\n\tmovb %0, %%es:(%%bx)\n\tpopw %%es"
               : : "c"(value) : "ax", "bx", "memory");
}

[[noreturn]] void ShowKeysAfterDosIdle() {
  SetDosBusy(1);
  Word ax = 0x0100;
  asm volatile("int $0x16" : "+a"(ax) : : "cc", "memory");
  WaitTicks(18);
  ForgetTypedKeys();
  asm volatile("int $0x28" ::: "memory");
  SetDosBusy(0);
  ShowKeys();
}

[[noreturn]] void ShowDosKeys() {
  Print("keys through DOS: ");
  int keys = 0;
  for (;;) {
    Word ax = 0x0800;
    asm volatile("int $0x21" : "+a"(ax) : : "cc", "memory");
    if ((ax & 0xFF) == '\r') break;
    PrintHex(Word(ax & 0xFF), 2);
    PutChar(' ');
    ++keys;
  }
  Print("\r\nend\r\n");
  Exit(keys);
}

}  // namespace

extern "C" [[noreturn]] void probe_main() {
  unsigned i = 0;
  while (CommandTail(i) == ' ') ++i;
  switch (CommandTail(i)) {
    case 'H': Hang(false);
    case 'X': Hang(true);
    case 'S': Serial();
    case 'P': Printer();
    case 'D': ShowDosKeys();
    case 'B': ShowKeysAfterDosIdle();
    case 'C': RunChild();
    case 'V': LeaveVector();
    case 'R': StayResident();
    case 'F':
      WaitTicks(18);
      ForgetTypedKeys();
      ShowKeys();
    case 'Z': asm volatile("int $0x20" ::: "memory"); break;
    case 'O': asm volatile("movb $0x00, %%ah\n\tint $0x21" ::: "ax", "memory"); break;
  }
  if (CommandTail(i) >= '0' && CommandTail(i) <= '9') {
    int code = 0;
    for (; CommandTail(i) >= '0' && CommandTail(i) <= '9'; ++i) code = code * 10 + (CommandTail(i) - '0');
    Exit(code);
  }
  ShowKeys();
}
