// Software interrupts and the halt instruction on the real processor (the interrupt flag
// is inline, interrupt_flag.h).
#include "port/machine/bda.h"
#include "port/machine/cpu.h"
#include "port/machine/dos.h"
#include "realpc/cpu/far_pointers.h"
#include "realpc/cpu/segments.h"
#include "realpc/cpu/vector_map.h"

namespace pc {

namespace {

constexpr Byte DosVector = 0x21;
constexpr Byte SetVectorFunction = 0x25;
constexpr Byte GetVectorFunction = 0x35;
constexpr Byte GetTransferAddressFunction = 0x2F;
constexpr Word ExecuteFunction = 0x4B00;

// DOS's own parameter block of 4B00h: far pointers to the command tail and to the two file
// control blocks DOS copies into the child's PSP.
struct DosExecBlock {
  Word environment;
  Word tailOffset, tailSegment;
  Word fcb1Offset, fcb1Segment;
  Word fcb2Offset, fcb2Segment;
} __attribute__((packed));

// A child gets unopened FCBs with blank names: what a PSP of no arguments holds.
struct BlankFcb {
  Byte drive = 0;
  char name[11] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  Byte rest[4] = {};
};
BlankFcb blankFcb;
// DOS is not reentrant: one execute at a time.
DosExecBlock execBlock;

// The contract's parameter block (port/machine/dos.h) as DOS reads it.
void* DosBlockFor(const ExecBlock& block) {
  const FarAddr tail = FarAddressOf(block.commandTail);
  const FarAddr fcb = FarAddressOf(&blankFcb);
  execBlock = {block.environment, tail.offset, tail.segment, fcb.offset, fcb.segment, fcb.offset, fcb.segment};
  return &execBlock;
}

// A pointer field that is set travels as its segment:offset pair; segment fields left 0
// mean the program's data segment (where every near pointer points).
void PointersIn(Byte number, Registers& r) {
  if (number == DosVector && r.ax == ExecuteFunction && r.esbx) {
    r.esbx = DosBlockFor(*static_cast<const ExecBlock*>(r.esbx));
  }
  if (r.dsdx) {
    FarAddr a = FarAddressOf(r.dsdx);
    r.ds = a.segment;
    r.dx = a.offset;
  }
  if (r.esbx) {
    FarAddr a = FarAddressOf(r.esbx);
    r.es = a.segment;
    r.bx = a.offset;
  }
  if (number == DosVector && r.AH() == SetVectorFunction) {
    // The vector is the far address itself: a null one (no handler) stays 0000:0000.
    FarAddr v = VectorFor(r.vector, r.AL());
    r.ds = v.segment;
    r.dx = v.offset;
    if (r.es == 0) r.es = DataSegment();
    return;
  }
  if (r.ds == 0) r.ds = DataSegment();
  if (r.es == 0) r.es = DataSegment();
}

// A result DOS gives as a far pointer also comes back in a pointer field where a caller
// asked with one: the transfer address, as a token it keeps and hands back.
void PointersOut(Byte number, Byte function, Registers& r) {
  if (number != DosVector) return;
  if (function == GetVectorFunction) r.vector = HandlerFor({r.es, r.bx});
  if (function == GetTransferAddressFunction) r.esbx = FarPointerToken({r.es, r.bx});
}

}  // namespace

void Interrupt(Byte number, Registers& r) {
  Byte function = r.AH();
  PointersIn(number, r);
  Word flags = SaveFlags();
  DisableInterrupts();
  FarAddr v{PeekWord({0, Word(number * 4 + 2)}), PeekWord({0, Word(number * 4)})};
  RestoreFlags(flags);
  oxbow_CallFar(&r, std::uint32_t(v.segment) << 16 | v.offset, 1);
  PointersOut(number, function, r);
}

void CallHandler(InterruptHandler handler, Registers& r) { handler(r); }

void HaltUntilInterrupt() { asm volatile("hlt" ::: "memory"); }

// sti takes effect after the next instruction, so an interrupt pending at the sti wakes
// the hlt instead of being taken before it. The timer's tick bounds the wait.
void IdleHalt() { asm volatile("sti\n\thlt" ::: "memory"); }

// The BIOS tick (about 55 ms) is the clock every PC has; shorter waits round up to the next
// tick. The processor halts between ticks.
void InterruptibleWait(std::uint32_t microseconds) {
  constexpr std::uint32_t MicrosecondsPerTick = 54925;
  std::uint32_t ticks = (microseconds + MicrosecondsPerTick - 1) / MicrosecondsPerTick;
  Word start = PeekWord(Bda(BdaTickCount));
  bool wasEnabled = InterruptsEnabled();
  EnableInterrupts();
  while (Word(PeekWord(Bda(BdaTickCount)) - start) < ticks) HaltUntilInterrupt();
  if (!wasEnabled) DisableInterrupts();
}

}  // namespace pc
