// Automation of a test run in an emulator.
//
// The runner sets two DOS variables: OXAUTO, the folder (with its trailing backslash) that
// receives the files, and OXDUMPS, how many screens the key script asks for. A small
// interrupt 09h pre-handler, hooked before any unit hooks the keyboard, swallows one
// trigger key and copies the text screen into memory taken from DOS; every other key goes
// on to the previous handler untouched. At the end the captured screens, the final screen
// and the exit code are written as files: SCREEN.1, SCREEN.2, ..., FINAL.SCR (4000 bytes of
// character and attribute pairs each) and EXIT.TXT, written last so that its presence
// means the rest is complete; START.TXT, written once the pre-handler is in place, tells
// the runner that keys may come.
//
// Written against the machine alone (DOS calls, far memory through segment registers), so
// that it depends on nothing of the run time around it. The pre-handler keeps its state in
// the code segment, the one segment it can reach without knowing where the data lives.
//
// DOSBox has no printer port, but its BIOS answers every print call as done, so a spooler
// would seem to print into nothing. Unless the runner gives the machine a printer port
// (OXPRINTER=LPT1, under DOSBox-X), interrupt 17h answers as for a printer that is not
// there: not busy, I/O error, and a print call timed out.
#include "realpc/runtime/automation.h"

// The trigger is the extra key of 102-key keyboards beside left Shift (scan code 56h): a
// US keyboard has none, so no program expects it, and the emulator still emits it. With
// Ctrl held it is the runner's Ctrl-Break, done as a PC's BIOS does it (the break flag at
// 0040:0071, interrupt 1Bh, a 0000h key in the buffer), so that a program whose time is up
// ends through its own Ctrl-Break handling and still writes its screens; the emulator's
// own keyboard gives no dependable Ctrl-Break.
asm(R"(
    .pushsection .text.oxauto,"ax",@progbits
    .code16
oxauto_old09:  .long 0
oxauto_bufseg: .word 0
oxauto_slots:  .word 0
oxauto_count:  .word 0
oxauto_missed: .word 0
oxauto_isr:
    pushw %ax
    inb $0x60, %al
    cmpb $0x56, %al
    je 1f
    cmpb $0xD6, %al
    je 3f
    popw %ax
    ljmp *%cs:oxauto_old09
1:  pushw %cx
    pushw %ds
    movw $0x40, %ax
    movw %ax, %ds
    testb $0x04, 0x17
    popw %ds
    jnz 6f
    pushw %dx
    pushw %si
    pushw %di
    pushw %ds
    pushw %es
    movw %cs:oxauto_count, %ax
    cmpw %cs:oxauto_slots, %ax
    jb 2f
    incw %cs:oxauto_missed
    jmp 4f
2:  movw $250, %cx
    mulw %cx
    addw %cs:oxauto_bufseg, %ax
    movw %ax, %es
    xorw %di, %di
    movw $0x40, %ax
    movw %ax, %ds
    movw 0x4E, %si
    movw $0xB800, %ax
    cmpb $7, 0x49
    jne 5f
    movw $0xB000, %ax
5:  movw %ax, %ds
    movw $2000, %cx
    cld
    rep movsw
    incw %cs:oxauto_count
4:  popw %es
    popw %ds
    popw %di
    popw %si
    popw %dx
    popw %cx
    jmp 3f
6:  call oxauto_ack
    movw $0x40, %ax
    pushw %ds
    movw %ax, %ds
    orb $0x80, 0x71
    popw %ds
    int $0x1B
    movw $0x0500, %ax
    xorw %cx, %cx
    int $0x16
    popw %cx
    popw %ax
    iret
3:  call oxauto_ack
    popw %ax
    iret
oxauto_ack:
    inb $0x61, %al
    orb $0x80, %al
    outb %al, $0x61
    andb $0x7F, %al
    outb %al, $0x61
    movb $0x20, %al
    outb %al, $0x20
    ret
oxauto_old17: .long 0
oxauto_isr17:
    cmpb $2, %ah
    ja 9f
    cmpb $0, %ah
    movb $0x88, %ah
    jne 9f
    orb $0x01, %ah
9:  iret
    .code16gcc
    .popsection
)");

namespace rt {
namespace {

constexpr unsigned short kScreenBytes = 4000;
constexpr unsigned short kScreenParagraphs = kScreenBytes / 16;
// 100 screens take 400 KB: more than a script sensibly asks for, less than DOS has.
constexpr unsigned kMaxScreens = 100;
constexpr unsigned kPathMax = 64;

using Word = unsigned short;

bool gActive = false;
bool gPrinterHooked = false;
char gFolder[kPathMax];

Word NearOffset(const void* p) { return Word(reinterpret_cast<unsigned long>(p)); }

unsigned char PeekByte(Word segment, Word offset) {
  unsigned char value;
  asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovb %%es:(%%bx), %0\n\tpopw %%es"
               : "=a"(value)
               : "c"(segment), "b"(offset)
               : "memory");
  return value;
}

Word PeekWord(Word segment, Word offset) {
  return Word(PeekByte(segment, offset) | (PeekByte(segment, Word(offset + 1)) << 8));
}

Word PspSegment() {
  Word psp;
  asm volatile("movb $0x62, %%ah\n\tint $0x21" : "=b"(psp) : : "ax", "cc", "memory");
  return psp;
}

// Copies the value of the DOS variable name into out (at most size - 1 characters);
// false when the environment does not name it.
bool EnvironmentValue(const char* name, char* out, unsigned size) {
  Word env = PeekWord(PspSegment(), 0x2C);
  if (env == 0) return false;
  Word at = 0;
  while (PeekByte(env, at) != 0 && at < 0x7FFF) {
    Word i = 0;
    while (name[i] != 0 && PeekByte(env, Word(at + i)) == static_cast<unsigned char>(name[i])) ++i;
    bool match = name[i] == 0 && PeekByte(env, Word(at + i)) == '=';
    if (match) {
      Word from = Word(at + i + 1);
      unsigned n = 0;
      for (unsigned char c; (c = PeekByte(env, Word(from + n))) != 0 && n + 1 < size; ++n) out[n] = char(c);
      out[n] = 0;
      return true;
    }
    while (PeekByte(env, at) != 0) ++at;
    ++at;
  }
  return false;
}

unsigned ParseCount(const char* text) {
  unsigned n = 0;
  for (; *text >= '0' && *text <= '9' && n <= kMaxScreens; ++text) n = n * 10 + unsigned(*text - '0');
  return n < kMaxScreens ? n : kMaxScreens;
}

// DOS 48h: on failure *segment is 0 and *largest is what DOS could give.
void DosAllocate(Word paragraphs, Word* segment, Word* largest) {
  Word ax, bx = paragraphs;
  bool failed;
  asm volatile("movb $0x48, %%ah\n\tint $0x21" : "=a"(ax), "+b"(bx), "=@ccc"(failed) : : "memory");
  *segment = failed ? 0 : ax;
  *largest = failed ? bx : paragraphs;
}

void DosFree(Word segment) {
  asm volatile("pushw %%es\n\tmovw %0, %%es\n\tmovb $0x49, %%ah\n\tint $0x21\n\tpopw %%es"
               : : "c"(segment) : "ax", "cc", "memory");
}

void GetVector(unsigned char number, Word* segment, Word* offset) {
  Word seg, off;
  asm volatile("pushw %%es\n\tmovb $0x35, %%ah\n\tint $0x21\n\tmovw %%es, %%cx\n\tpopw %%es"
               : "=c"(seg), "=b"(off) : "a"(Word(number)) : "memory");
  *segment = seg;
  *offset = off;
}

void SetVector(unsigned char number, Word segment, Word offset) {
  asm volatile("pushw %%ds\n\tmovw %1, %%ds\n\tmovb $0x25, %%ah\n\tint $0x21\n\tpopw %%ds"
               : : "d"(offset), "c"(segment), "a"(Word(number)) : "memory");
}

void GetVector09(Word* segment, Word* offset) { GetVector(0x09, segment, offset); }
void SetVector09(Word segment, Word offset) { SetVector(0x09, segment, offset); }

Word PrinterHandlerOffset() {
  Word off;
  asm volatile("movw $oxauto_isr17, %0" : "=r"(off));
  return off;
}

void SavePrinterVector(Word segment, Word offset) {
  asm volatile("movw %0, %%cs:oxauto_old17\n\tmovw %1, %%cs:oxauto_old17+2" : : "r"(offset), "r"(segment) : "memory");
}

void RestorePrinterVector() {
  Word segment, offset;
  asm volatile("movw %%cs:oxauto_old17, %0\n\tmovw %%cs:oxauto_old17+2, %1" : "=r"(offset), "=r"(segment) : : "memory");
  SetVector(0x17, segment, offset);
}

Word CodeSegment() {
  Word cs;
  asm volatile("movw %%cs, %0" : "=r"(cs));
  return cs;
}

Word HandlerOffset() {
  Word off;
  asm volatile("movw $oxauto_isr, %0" : "=r"(off));
  return off;
}

void SaveOldVector(Word segment, Word offset) {
  asm volatile("movw %0, %%cs:oxauto_old09\n\tmovw %1, %%cs:oxauto_old09+2" : : "r"(offset), "r"(segment) : "memory");
}

Word OldVectorSegment() {
  Word v;
  asm volatile("movw %%cs:oxauto_old09+2, %0" : "=r"(v) : : "memory");
  return v;
}

Word OldVectorOffset() {
  Word v;
  asm volatile("movw %%cs:oxauto_old09, %0" : "=r"(v) : : "memory");
  return v;
}

void SetBuffer(Word segment, Word slots) {
  asm volatile("movw %0, %%cs:oxauto_bufseg\n\tmovw %1, %%cs:oxauto_slots\n\t"
               "movw $0, %%cs:oxauto_count\n\tmovw $0, %%cs:oxauto_missed"
               : : "r"(segment), "r"(slots) : "memory");
}

Word BufferSegment() {
  Word v;
  asm volatile("movw %%cs:oxauto_bufseg, %0" : "=r"(v) : : "memory");
  return v;
}

Word Captured() {
  Word v;
  asm volatile("movw %%cs:oxauto_count, %0" : "=r"(v) : : "memory");
  return v;
}

Word Missed() {
  Word v;
  asm volatile("movw %%cs:oxauto_missed, %0" : "=r"(v) : : "memory");
  return v;
}

// DOS 3Ch, 40h, 3Eh: one whole file from far memory; false on any failure.
bool WriteFarFile(const char* path, Word segment, Word offset, Word count) {
  Word handle;
  bool failed;
  asm volatile("movb $0x3C, %%ah\n\txorw %%cx, %%cx\n\tint $0x21"
               : "=a"(handle), "=@ccc"(failed) : "d"(NearOffset(path)) : "cx", "memory");
  if (failed) return false;
  Word written;
  asm volatile("pushw %%ds\n\tmovw %4, %%ds\n\tmovb $0x40, %%ah\n\tint $0x21\n\tpopw %%ds"
               : "=a"(written), "=@ccc"(failed)
               : "b"(handle), "c"(count), "r"(segment), "d"(offset)
               : "memory");
  bool complete = !failed && written == count;
  asm volatile("movb $0x3E, %%ah\n\tint $0x21" : : "b"(handle) : "ax", "cc", "memory");
  return complete;
}

bool WriteNearFile(const char* path, const char* text, Word count) {
  Word ds;
  asm volatile("movw %%ds, %0" : "=r"(ds));
  return WriteFarFile(path, ds, NearOffset(text), count);
}

// Appends text at *end of buffer out (of kPathMax) and keeps it terminated.
void Append(char* out, unsigned* end, const char* text) {
  while (*text != 0 && *end + 1 < kPathMax) out[(*end)++] = *text++;
  out[*end] = 0;
}

void AppendNumber(char* out, unsigned* end, long value) {
  char digits[12];
  unsigned n = 0;
  bool negative = value < 0;
  unsigned long magnitude = negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    digits[n++] = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) Append(out, end, "-");
  char one[2] = {0, 0};
  while (n > 0) {
    one[0] = digits[--n];
    Append(out, end, one);
  }
}

void FolderPath(char* out, const char* name) {
  unsigned end = 0;
  out[0] = 0;
  Append(out, &end, gFolder);
  Append(out, &end, name);
}

bool WriteScreens() {
  bool ok = true;
  char path[kPathMax];
  for (Word i = 0; i < Captured(); ++i) {
    unsigned end = 0;
    path[0] = 0;
    Append(path, &end, gFolder);
    Append(path, &end, "SCREEN.");
    AppendNumber(path, &end, i + 1);
    ok = WriteFarFile(path, Word(BufferSegment() + i * kScreenParagraphs), 0, kScreenBytes) && ok;
  }
  Word page = PeekWord(0x40, 0x4E);
  Word video = PeekByte(0x40, 0x49) == 7 ? 0xB000 : 0xB800;
  FolderPath(path, "FINAL.SCR");
  return WriteFarFile(path, video, page, kScreenBytes) && ok;
}

void WriteExit(int exitCode, bool screensWritten) {
  char text[kPathMax];
  unsigned end = 0;
  text[0] = 0;
  Append(text, &end, "EXIT ");
  AppendNumber(text, &end, exitCode);
  Append(text, &end, "\r\nMISSED ");
  AppendNumber(text, &end, Missed());
  Append(text, &end, screensWritten ? "\r\nSCREENS OK\r\n" : "\r\nSCREENS FAILED\r\n");
  char path[kPathMax];
  FolderPath(path, "EXIT.TXT");
  WriteNearFile(path, text, Word(end));
}

}  // namespace

void AutomationStart() {
  char count[8];
  if (!EnvironmentValue("OXAUTO", gFolder, kPathMax)) return;
  unsigned wanted = EnvironmentValue("OXDUMPS", count, sizeof count) ? ParseCount(count) : 0;
  Word segment = 0, largest = 0;
  if (wanted > 0) {
    DosAllocate(Word(wanted * kScreenParagraphs), &segment, &largest);
    // Less memory than asked: keep as many screens as fit; the rest count as missed.
    if (segment == 0 && largest >= kScreenParagraphs) {
      wanted = largest / kScreenParagraphs;
      DosAllocate(Word(wanted * kScreenParagraphs), &segment, &largest);
    }
    if (segment == 0) wanted = 0;
  }
  Word oldSegment, oldOffset;
  GetVector09(&oldSegment, &oldOffset);
  SaveOldVector(oldSegment, oldOffset);
  SetBuffer(segment, Word(wanted));
  SetVector09(CodeSegment(), HandlerOffset());
  char printer[8];
  gPrinterHooked = !EnvironmentValue("OXPRINTER", printer, sizeof printer);
  if (gPrinterHooked) {
    Word printerSegment, printerOffset;
    GetVector(0x17, &printerSegment, &printerOffset);
    SavePrinterVector(printerSegment, printerOffset);
    SetVector(0x17, CodeSegment(), PrinterHandlerOffset());
  }
  gActive = true;
  // Tells the runner that keys now reach the program, trigger included.
  char path[kPathMax];
  FolderPath(path, "START.TXT");
  WriteNearFile(path, "", 0);
}

void AutomationEnd(int exitCode) {
  if (!gActive) return;
  gActive = false;
  // No capture may run while the files are written or after the buffer is gone.
  SetVector09(OldVectorSegment(), OldVectorOffset());
  if (gPrinterHooked) RestorePrinterVector();
  bool screensWritten = WriteScreens();
  if (BufferSegment() != 0) DosFree(BufferSegment());
  WriteExit(exitCode, screensWritten);
}

}  // namespace rt
