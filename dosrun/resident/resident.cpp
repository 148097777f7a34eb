// RESIDENT.COM: the DOS runner's part inside the emulator. It goes resident before the
// program, watches the program's start, keyboard and end, takes the trigger key, and at the
// end writes the screens, the vector table before and after, and the exit code DOS reports
// (dosrun/resident/protocol.h describes the files and the hooks).
//
// A .COM program: one segment, CS = DS = ES = SS, loaded at offset 100h after its PSP. The
// hooks keep their state in that segment and run the C++ parts on a stack of their own, so
// they borrow nothing of the program they interrupt but a few words of its stack. DOS is
// called through the 21h vector found at installation, never through the current one: the
// program's own hooks of 21h (and this part's) never see the runner's calls.
#include "dosrun/resident/protocol.h"

namespace proto = dosrun::protocol;

using Byte = unsigned char;
using Word = unsigned short;

struct FarPointer {
  Word offset, segment;
};

// A DOS call's registers, in the order resident_dos reads and writes them.
struct Registers {
  Word ax, bx, cx, dx, si, di, ds, es, flags;
};

constexpr Word CarryFlag = 0x0001;

// The state the hooks share with the C++ parts; C names, since the assembly uses them.
extern "C" {
FarPointer resident_old08, resident_old09, resident_old16, resident_old21, resident_old28;
// The live screen's buffer (LiveBytes), 0 without LIVE.
Word resident_live_segment;
Word resident_screen_segment, resident_screen_slots, resident_screens_taken, resident_screens_missed;
// 0: waiting for the program's execute; 1: the program runs; 2: it has ended.
volatile Byte resident_stage;
volatile Byte resident_watch_keys, resident_keys_pending, resident_busy;
Word resident_saved_ss, resident_exec_ss, resident_exec_sp, resident_exec_ax;
unsigned long resident_saved_esp;
Byte resident_exec_flags;

[[noreturn]] void resident_main();
void resident_before_program();
void resident_program_reads_keys();
void resident_dos_idle();
void resident_live_tick();
void resident_after_program();
void resident_dos(Registers* r);
void resident_isr08();
void resident_isr09();
void resident_isr16();
void resident_isr21();
void resident_isr28();
void resident_exec_return();
void* memset(void* to, int value, unsigned long count);
void* memcpy(void* to, const void* from, unsigned long count);
}

// The start: DOS enters a .COM with every segment register at the PSP and SP at the top of
// the segment. The .bss is cleared and the stack moved into the image, which is all that
// stays resident.
asm(R"(
    .section .startup,"ax",@progbits
    .code16
    .globl _start
_start:
    cld
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    cli
    movl $resident_stack_top, %esp
    sti
    calll resident_main

    .section .bss
    .p2align 4
resident_stack:
    .skip 1536
resident_stack_top:

    .text
    .code16

/* Calls the C++ function at offset AX on the resident stack, with DS = ES = SS = CS and
   interrupts off; every register of the interrupted code is kept, the 32-bit halves
   included (the programs are 386 code). Skipped while another such call runs. */
resident_call_c:
    pushfw
    cli
    cmpb $0, %cs:resident_busy
    jne 1f
    movb $1, %cs:resident_busy
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %ss, %cs:resident_saved_ss
    movl %esp, %cs:resident_saved_esp
    movw %cs, %bx
    movw %bx, %ss
    movl $resident_stack_top, %esp
    movw %bx, %ds
    movw %bx, %es
    cld
    movzwl %ax, %eax
    calll *%eax
    cli
    movw %cs:resident_saved_ss, %ss
    movl %cs:resident_saved_esp, %esp
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    movb $0, %cs:resident_busy
1:  popfw
    ret

/* DOS through the vector found at installation, with the registers of a Registers record
   (resident_dos(Registers*), called from C++ with its 32-bit call). */
    .globl resident_dos
resident_dos:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    movl 8(%ebp), %edi
    movw (%di), %ax
    movw 2(%di), %bx
    movw 4(%di), %cx
    movw 6(%di), %dx
    movw 8(%di), %si
    movw 14(%di), %es
    pushw 12(%di)
    movw 10(%di), %di
    popw %ds
    pushfw
    lcallw *%cs:resident_old21
    pushfw
    pushw %ds
    pushw %di
    movw %ss, %di
    movw %di, %ds
    movl 8(%ebp), %edi
    movw %ax, (%di)
    movw %bx, 2(%di)
    movw %cx, 4(%di)
    movw %dx, 6(%di)
    movw %si, 8(%di)
    popw 10(%di)
    popw 12(%di)
    movw %es, 14(%di)
    popw 16(%di)
    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

/* 08h (with LIVE): after the handler found, which acknowledges the interrupt, the live
   screen while the program runs. */
    .globl resident_isr08
resident_isr08:
    pushfw
    lcallw *%cs:resident_old08
    cmpb $1, %cs:resident_stage
    jne 1f
    pushw %ax
    movw $resident_live_tick, %ax
    call resident_call_c
    popw %ax
1:  iret

/* 09h: the trigger key. Alone it copies the screen into the next slot; with Ctrl held it is
   the BIOS's Ctrl-Break. Its release is swallowed too; every other key goes on. */
    .globl resident_isr09
resident_isr09:
    pushw %ax
    inb $0x60, %al
    cmpb $0x56, %al
    je 1f
    cmpb $0xD6, %al
    je 3f
    popw %ax
    ljmp *%cs:resident_old09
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
    movw %cs:resident_screens_taken, %ax
    cmpw %cs:resident_screen_slots, %ax
    jb 2f
    incw %cs:resident_screens_missed
    jmp 4f
2:  movw $250, %cx
    mulw %cx
    addw %cs:resident_screen_segment, %ax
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
    incw %cs:resident_screens_taken
4:  popw %es
    popw %ds
    popw %di
    popw %si
    popw %dx
    popw %cx
    jmp 3f
6:  call resident_ack
    pushw %ds
    movw $0x40, %ax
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
3:  call resident_ack
    popw %ax
    iret
/* The key taken: acknowledged to the keyboard and to the interrupt controller. */
resident_ack:
    inb $0x61, %al
    orb $0x80, %al
    outb %al, $0x61
    andb $0x7F, %al
    outb %al, $0x61
    movb $0x20, %al
    outb %al, $0x20
    ret

/* 16h: the program's first keyboard read or look. */
    .globl resident_isr16
resident_isr16:
    cmpb $0, %cs:resident_watch_keys
    je 2f
    cmpb $0x01, %ah
    jbe 1f
    cmpb $0x10, %ah
    je 1f
    cmpb $0x11, %ah
    je 1f
    cmpb $0x20, %ah
    je 1f
    cmpb $0x21, %ah
    jne 2f
1:  movb $0, %cs:resident_watch_keys
    pushw %ax
    movw $resident_program_reads_keys, %ax
    call resident_call_c
    popw %ax
2:  ljmp *%cs:resident_old16

/* 28h: DOS is idle; a signal that found it busy is written now. */
    .globl resident_isr28
resident_isr28:
    cmpb $0, %cs:resident_keys_pending
    jne 2f
    cmpw $0, %cs:resident_live_segment
    je 1f
    cmpb $1, %cs:resident_stage
    jne 1f
2:  pushw %ax
    movw $resident_dos_idle, %ax
    call resident_call_c
    popw %ax
1:  ljmp *%cs:resident_old28

/* 21h: the first execute is the program's, made from here so that its end returns here
   (resident_exec_return is the program's terminate address, INT 22h). */
    .globl resident_isr21
resident_isr21:
    cmpw $0x4B00, %ax
    jne 9f
    cmpb $0, %cs:resident_stage
    je 1f
9:  ljmp *%cs:resident_old21
1:  movb $1, %cs:resident_stage
    pushw %ax
    movw $resident_before_program, %ax
    call resident_call_c
    popw %ax
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %ss, %cs:resident_exec_ss
    movw %sp, %cs:resident_exec_sp
    movb $1, %cs:resident_watch_keys
    pushfw
    lcallw *%cs:resident_old21
    .globl resident_exec_return
resident_exec_return:
    movw %ax, %cs:resident_exec_ax
    lahf
    movb %ah, %cs:resident_exec_flags
    cli
    movw %cs:resident_exec_ss, %ss
    movw %cs:resident_exec_sp, %sp
    movw $resident_after_program, %ax
    call resident_call_c
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    movw %cs:resident_exec_ax, %ax
    pushw %bp
    movw %sp, %bp
    andw $0xFFFE, 6(%bp)
    testb $1, %cs:resident_exec_flags
    jz 2f
    orw $1, 6(%bp)
2:  popw %bp
    iret

    .code16gcc
)");

namespace {

constexpr unsigned PathMax = 80;
constexpr Word ScreenParagraphs = proto::ScreenBytes / 16;

char folder[PathMax - 16];
Word dumpsWanted = 0;
bool liveWanted = false;
// The live screen: the BIOS tick it was last looked at, its frame number, whether a frame
// has been written.
Word liveTick = 0xFFFF, liveFrame = 0;
bool liveWritten = false;
FarPointer inDos;
Byte vectorsBefore[proto::VectorTableBytes];
Byte vectorsAfter[proto::VectorTableBytes];

// --- The machine, through segment registers ---------------------------------------------

Word CodeSegment() {
  Word cs;
  asm volatile("movw %%cs, %0" : "=r"(cs));
  return cs;
}

Byte PeekByte(Word segment, Word offset) {
  Byte value;
  asm volatile("pushw %%fs\n\tmovw %1, %%fs\n\tmovb %%fs:(%%bx), %0\n\tpopw %%fs"
               : "=a"(value) : "c"(segment), "b"(offset) : "memory");
  return value;
}

Word PeekWord(Word segment, Word offset) { return Word(PeekByte(segment, offset) | PeekByte(segment, Word(offset + 1)) << 8); }

void PokeByte(Word segment, Word offset, Byte value) {
  asm volatile("pushw %%fs\n\tmovw %1, %%fs\n\tmovb %0, %%fs:(%%bx)\n\tpopw %%fs"
               : : "a"(value), "c"(segment), "b"(offset) : "memory");
}

void PokeWord(Word segment, Word offset, Word value) {
  asm volatile("pushw %%fs\n\tmovw %1, %%fs\n\tmovw %0, %%fs:(%%bx)\n\tpopw %%fs"
               : : "a"(value), "c"(segment), "b"(offset) : "memory");
}

// Copies count bytes from segment:offset into the resident's own memory.
void CopyIn(void* to, Word segment, Word offset, Word count) {
  asm volatile("pushw %%ds\n\tmovw %%ax, %%ds\n\tcld\n\trep movsb\n\tpopw %%ds"
               : "+S"(offset), "+D"(to), "+c"(count) : "a"(segment) : "memory");
}

// Copies count bytes between two far places.
void CopyFar(Word toSegment, Word toOffset, Word fromSegment, Word fromOffset, Word count) {
  asm volatile("pushw %%ds\n\tpushw %%es\n\tmovw %%ax, %%ds\n\tmovw %%dx, %%es\n\tcld\n\trep movsb\n\t"
               "popw %%es\n\tpopw %%ds"
               : "+S"(fromOffset), "+D"(toOffset), "+c"(count) : "a"(fromSegment), "d"(toSegment) : "memory");
}

// Whether count (above 0) words at two far places are the same.
bool SameWords(Word segmentA, Word offsetA, Word segmentB, Word offsetB, Word count) {
  bool same;
  asm volatile("pushw %%ds\n\tpushw %%es\n\tmovw %%ax, %%ds\n\tmovw %%dx, %%es\n\tcld\n\trepe cmpsw\n\t"
               "popw %%es\n\tpopw %%ds"
               : "=@ccz"(same), "+S"(offsetA), "+D"(offsetB), "+c"(count) : "a"(segmentA), "d"(segmentB) : "memory");
  return same;
}

Byte InPort(Word port) {
  Byte value;
  asm volatile("inb %%dx, %%al" : "=a"(value) : "d"(port));
  return value;
}

void OutPort(Word port, Byte value) { asm volatile("outb %%al, %%dx" : : "a"(value), "d"(port)); }

void DisableInterrupts() { asm volatile("cli" ::: "memory"); }
void EnableInterrupts() { asm volatile("sti" ::: "memory"); }

void SnapshotVectors(Byte* table) {
  DisableInterrupts();
  CopyIn(table, 0, 0, proto::VectorTableBytes);
}

// --- DOS ----------------------------------------------------------------------------------

// DS and ES are this segment unless given: every pointer the resident part hands DOS is
// its own, except the few far ones its callers name.
Registers Dos(Word ax, Word bx = 0, Word cx = 0, Word dx = 0, Word ds = 0, Word es = 0) {
  Registers r{ax, bx, cx, dx, 0, 0, ds ? ds : CodeSegment(), es ? es : CodeSegment(), 0};
  resident_dos(&r);
  return r;
}

bool Failed(const Registers& r) { return r.flags & CarryFlag; }

Word NearOffset(const void* p) { return Word(reinterpret_cast<unsigned long>(p)); }

void PrintError(const char* text) {
  Word n = 0;
  while (text[n] != 0) ++n;
  Dos(0x4000, 2, n, NearOffset(text));
}

[[noreturn]] void Terminate(Byte code) {
  Dos(Word(0x4C00 | code));
  __builtin_unreachable();
}

[[noreturn]] void Refuse(const char* why) {
  PrintError("RESIDENT: ");
  PrintError(why);
  PrintError("\r\n");
  Terminate(proto::ResidentFailed);
}

FarPointer GetVector(Byte number) {
  Registers r = Dos(Word(0x3500 | number));
  return {r.bx, r.es};
}

// The vector to a handler of this segment (so never the null vector Dos() cannot pass).
void Hook(Byte number, FarPointer* old, void (*handler)()) {
  *old = GetVector(number);
  Dos(Word(0x2500 | number), 0, 0, NearOffset(reinterpret_cast<const void*>(handler)), CodeSegment());
}

// The files are the resident part's own: DOS counts their handles against its PSP, not
// against the program's, whose handle table may be full.
class OwnPsp {
 public:
  OwnPsp() : previous_(Dos(0x5100).bx) { Dos(0x5000, CodeSegment()); }
  ~OwnPsp() { Dos(0x5000, previous_); }

 private:
  Word previous_;
};

// --- Files on the runner's drive -----------------------------------------------------------

void Append(char* out, unsigned* end, const char* text) {
  while (*text != 0 && *end + 1 < PathMax) out[(*end)++] = *text++;
  out[*end] = 0;
}

void AppendNumber(char* out, unsigned* end, unsigned value) {
  char digits[6];
  unsigned n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char one[2] = {0, 0};
  while (n > 0) {
    one[0] = digits[--n];
    Append(out, end, one);
  }
}

struct Path {
  char text[PathMax];
  unsigned end = 0;
  explicit Path(const char* name) {
    text[0] = 0;
    Append(text, &end, folder);
    Append(text, &end, name);
  }
};

// One whole file from segment:offset; false on any failure.
bool WriteFile(const char* path, Word segment, Word offset, Word count) {
  Registers created = Dos(0x3C00, 0, 0, NearOffset(path));
  if (Failed(created)) return false;
  Registers written = Dos(0x4000, created.ax, count, offset, segment);
  bool complete = !Failed(written) && written.ax == count;
  Dos(0x3E00, created.ax);
  return complete;
}

bool WriteNear(const char* path, const void* bytes, Word count) {
  return WriteFile(path, CodeSegment(), NearOffset(bytes), count);
}

void WriteSignal(const char* name) { WriteNear(Path(name).text, "", 0); }

bool WriteScreens() {
  bool ok = true;
  for (Word i = 0; i < resident_screens_taken; ++i) {
    Path path(proto::ScreenFilePrefix);
    AppendNumber(path.text, &path.end, i + 1u);
    ok = WriteFile(path.text, Word(resident_screen_segment + i * ScreenParagraphs), 0, proto::ScreenBytes) && ok;
  }
  Word page = PeekWord(0x40, 0x4E);
  Word video = PeekByte(0x40, 0x49) == 7 ? 0xB000 : 0xB800;
  return WriteFile(Path(proto::FinalScreenFile).text, video, page, proto::ScreenBytes) && ok;
}

bool WriteVectors() {
  Path path(proto::VectorsFile);
  Registers created = Dos(0x3C00, 0, 0, NearOffset(path.text));
  if (Failed(created)) return false;
  bool ok = true;
  const Byte* tables[] = {vectorsBefore, vectorsAfter};
  for (const Byte* table : tables) {
    Registers written = Dos(0x4000, created.ax, proto::VectorTableBytes, NearOffset(table));
    ok = ok && !Failed(written) && written.ax == proto::VectorTableBytes;
  }
  Dos(0x3E00, created.ax);
  return ok;
}

// The report goes under a draft name first: the runner takes the report only once it is
// whole, and then every other file is too.
void WriteReport(const char* text, unsigned length) {
  Path draft(proto::ReportDraft), report(proto::ReportFile);
  if (!WriteNear(draft.text, text, Word(length))) return;
  Dos(0x4100, 0, 0, NearOffset(report.text));
  // DOS 56h: the old name in DS:DX, the new one in ES:DI.
  Registers r{0x5600, 0, 0, NearOffset(draft.text), 0, NearOffset(report.text), CodeSegment(), CodeSegment(), 0};
  resident_dos(&r);
}

// --- The live screen -------------------------------------------------------------------------

constexpr Word LiveParagraphs = (proto::LiveBytes + 15) / 16;
constexpr Word MasterMask = 0x21, SlaveMask = 0xA1;

// The file is written with every interrupt masked at the controller: DOS (DOSBox's among
// them) may enable interrupts inside a call, and a task switch of the program's between the
// resident part's calls would run the program with the resident part's PSP.
void WriteLiveFile() {
  Byte master = InPort(MasterMask), slave = InPort(SlaveMask);
  OutPort(MasterMask, 0xFF);
  OutPort(SlaveMask, 0xFF);
  {
    OwnPsp own;
    liveWritten = WriteFile(Path(proto::LiveFile).text, resident_live_segment, 0, proto::LiveBytes);
  }
  OutPort(SlaveMask, slave);
  OutPort(MasterMask, master);
}

// Once a BIOS tick at most, and only when the screen or the cursor changed (a compare of
// 2000 words, a few thousand of the emulator's cycles).
void UpdateLiveScreen() {
  Word tick = PeekWord(0x40, 0x6C);
  if (tick == liveTick) return;
  liveTick = tick;
  Byte mode = PeekByte(0x40, 0x49);
  Word video = mode == 7 ? 0xB000 : 0xB800, page = PeekWord(0x40, 0x4E);
  Word position = PeekWord(0x40, Word(0x50 + 2 * (PeekByte(0x40, 0x62) & 7)));
  Word shape = PeekWord(0x40, 0x60);
  const Byte header[6] = {Byte(position >> 8), Byte(position), Byte(shape >> 8), Byte(shape), mode, 0};
  Word live = resident_live_segment;
  bool same = liveWritten && SameWords(video, page, live, proto::LiveHeaderBytes, proto::ScreenBytes / 2);
  for (Word i = 0; i < 6; ++i) same = same && PeekByte(live, Word(2 + i)) == header[i];
  if (same) return;
  ++liveFrame;
  PokeWord(live, 0, liveFrame);
  for (Word i = 0; i < 6; ++i) PokeByte(live, Word(2 + i), header[i]);
  CopyFar(live, proto::LiveHeaderBytes, video, page, proto::ScreenBytes);
  PokeWord(live, proto::LiveHeaderBytes + proto::ScreenBytes, liveFrame);
  WriteLiveFile();
}

const char* EndingName(Byte type) {
  switch (type) {
    case 0: return "normal";
    case 1: return "break";
    case 2: return "critical";
    case 3: return "resident";
  }
  return "unknown";
}

// --- The command line: the folder for the files, then the number of screens -----------------

const char* SkipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// The PSP is this segment's start: the command tail at 81h, its length at 80h.
void ReadCommandLine() {
  char line[128];
  Byte length = PeekByte(CodeSegment(), 0x80);
  if (length > 126) length = 126;
  for (Byte i = 0; i < length; ++i) line[i] = char(PeekByte(CodeSegment(), Word(0x81 + i)));
  line[length] = 0;
  const char* p = SkipBlanks(line);
  unsigned n = 0;
  while (*p != 0 && *p != ' ' && *p != '\t' && *p != '\r' && n + 1 < sizeof folder) folder[n++] = *p++;
  folder[n] = 0;
  p = SkipBlanks(p);
  unsigned count = 0;
  const char* digits = p;
  for (; *p >= '0' && *p <= '9'; ++p) {
    count = count * 10 + unsigned(*p - '0');
    if (count > proto::MaxScreens) count = proto::MaxScreens;
  }
  const char* live = SkipBlanks(p);
  liveWanted = true;
  for (const char* word = proto::LiveArgument; *word != 0; ++word, ++live) liveWanted = liveWanted && *live == *word;
  liveWanted = liveWanted && (*SkipBlanks(live) == 0 || *SkipBlanks(live) == '\r');
  if (n == 0 || folder[n - 1] != '\\' || p == digits || (!liveWanted && *SkipBlanks(p) != 0 && *SkipBlanks(p) != '\r'))
    Refuse("usage: RESIDENT FOLDER\\ SCREENS [LIVE]");
  dumpsWanted = Word(count);
}

extern "C" char __resident_end[];

Word ResidentParagraphs() { return Word((NearOffset(__resident_end) + 15u) / 16u); }

// The screens lie above the resident part; with less memory than asked, as many as fit (the
// rest count as missed).
void TakeScreenMemory() {
  if (dumpsWanted == 0) return;
  Registers r = Dos(0x4800, Word(dumpsWanted * ScreenParagraphs));
  if (Failed(r)) {
    Word fit = Word(r.bx / ScreenParagraphs);
    if (fit == 0) return;
    r = Dos(0x4800, Word(fit * ScreenParagraphs));
    if (Failed(r)) return;
    dumpsWanted = fit;
  }
  resident_screen_segment = r.ax;
  resident_screen_slots = dumpsWanted;
}

}  // namespace

extern "C" void* memset(void* to, int value, unsigned long count) {
  Byte* p = static_cast<Byte*>(to);
  while (count-- > 0) *p++ = Byte(value);
  return to;
}

extern "C" void* memcpy(void* to, const void* from, unsigned long count) {
  Byte* p = static_cast<Byte*>(to);
  const Byte* q = static_cast<const Byte*>(from);
  while (count-- > 0) *p++ = *q++;
  return to;
}

extern "C" [[noreturn]] void resident_main() {
  resident_old21 = {PeekWord(0, 0x21 * 4), PeekWord(0, 0x21 * 4 + 2)};
  ReadCommandLine();
  // Keep only the image; the program and its children get the rest.
  if (Failed(Dos(0x4A00, ResidentParagraphs(), 0, 0, 0, CodeSegment()))) Refuse("cannot shrink its memory");
  TakeScreenMemory();
  if (liveWanted) {
    Registers live = Dos(0x4800, LiveParagraphs);
    if (Failed(live)) Refuse("no memory for the live screen");
    resident_live_segment = live.ax;
  }
  Registers busy = Dos(0x3400);
  inDos = {busy.bx, busy.es};
  Hook(0x09, &resident_old09, resident_isr09);
  Hook(0x16, &resident_old16, resident_isr16);
  Hook(0x28, &resident_old28, resident_isr28);
  Hook(0x21, &resident_old21, resident_isr21);
  if (resident_live_segment != 0) Hook(0x08, &resident_old08, resident_isr08);
  // The environment copy is not needed resident.
  Word environment = PeekWord(CodeSegment(), 0x2C);
  if (environment != 0) {
    Dos(0x4900, 0, 0, 0, 0, environment);
    PokeWord(CodeSegment(), 0x2C, 0);
  }
  Dos(0x3100, 0, 0, ResidentParagraphs());
  __builtin_unreachable();
}

// Before DOS is asked to run the program: the table as the program will find it. DOS sets
// vector 22h, the program's terminate address, to the return point of that call.
extern "C" void resident_before_program() {
  SnapshotVectors(vectorsBefore);
  FarPointer terminate = {NearOffset(reinterpret_cast<const void*>(resident_exec_return)), CodeSegment()};
  memcpy(vectorsBefore + 0x22 * 4, &terminate, sizeof terminate);
  EnableInterrupts();
  OwnPsp own;
  WriteSignal(proto::RunFile);
}

// The program's first keyboard read. From inside DOS (a DOS console call reading for the
// program) files wait for DOS's idle call.
extern "C" void resident_program_reads_keys() {
  if (PeekByte(inDos.segment, inDos.offset) != 0) {
    resident_keys_pending = 1;
    return;
  }
  EnableInterrupts();
  OwnPsp own;
  WriteSignal(proto::KeysFile);
}

// The timer, while the program runs: the live screen when DOS is free.
extern "C" void resident_live_tick() {
  if (PeekByte(inDos.segment, inDos.offset) == 0) UpdateLiveScreen();
}

// DOS is idle: its file calls may be made, for the live screen and a signal kept waiting.
extern "C" void resident_dos_idle() {
  if (resident_live_segment != 0 && resident_stage == 1) UpdateLiveScreen();
  if (!resident_keys_pending) return;
  resident_keys_pending = 0;
  EnableInterrupts();
  OwnPsp own;
  WriteSignal(proto::KeysFile);
}

// DOS has ended the program, and every child it ran before: the table as it was left, the
// code DOS reports, and the files.
extern "C" void resident_after_program() {
  SnapshotVectors(vectorsAfter);
  resident_stage = 2;
  resident_watch_keys = 0;
  resident_keys_pending = 0;
  // No capture after the end: the slots are written now.
  resident_screen_slots = resident_screens_taken;
  EnableInterrupts();
  OwnPsp own;
  char text[PathMax];
  unsigned end = 0;
  text[0] = 0;
  if (resident_exec_flags & CarryFlag) {
    Append(text, &end, "NOT-RUN ");
    AppendNumber(text, &end, resident_exec_ax);
    Append(text, &end, "\r\n");
    WriteReport(text, end);
    return;
  }
  Registers code = Dos(0x4D00);
  bool screens = WriteScreens();
  bool vectors = WriteVectors();
  Append(text, &end, "EXIT ");
  AppendNumber(text, &end, Byte(code.ax));
  Append(text, &end, "\r\nEND ");
  Append(text, &end, EndingName(Byte(code.ax >> 8)));
  Append(text, &end, "\r\nMISSED ");
  AppendNumber(text, &end, resident_screens_missed);
  Append(text, &end, screens && vectors ? "\r\nSCREENS OK\r\n" : "\r\nSCREENS FAILED\r\n");
  WriteReport(text, end);
}
