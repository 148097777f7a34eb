// The virtual processor: registers, the interrupt flag, the vector table, software
// interrupts and the halt instruction.
//
// One host thread is the CPU. Every task runs on it; hardware interrupts arrive
// asynchronously (a host signal is the INTR line) and run their handler on the stack of
// whatever code they interrupted, exactly where it was. See docs/interrupts.md.
#pragma once

#include <atomic>
#include <cstdint>

namespace pc {

using Byte = std::uint8_t;
using Word = std::uint16_t;

// Bits of the flags word that handlers and callers look at.
enum FlagBits : Word {
  CarryFlag = 0x0001,
  ZeroFlag = 0x0040,
  InterruptFlag = 0x0200,
};

// The processor registers as a software interrupt passes them. Far pointers that DOS and
// BIOS services take or return in a segment:offset pair travel as native pointers in the
// pointer fields named after the pair (DS:DX in `dsdx`, ES:BX in `esbx`); an interrupt
// vector travels in `vector`.
struct Registers;
using InterruptHandler = void (*)(Registers&);

struct Registers {
  Word ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  Word flags = 0;
  void* dsdx = nullptr;
  void* esbx = nullptr;
  InterruptHandler vector = nullptr;

  Byte al() const { return Byte(ax & 0xFF); }
  Byte ah() const { return Byte(ax >> 8); }
  Byte bl() const { return Byte(bx & 0xFF); }
  Byte bh() const { return Byte(bx >> 8); }
  Byte cl() const { return Byte(cx & 0xFF); }
  Byte ch() const { return Byte(cx >> 8); }
  Byte dl() const { return Byte(dx & 0xFF); }
  Byte dh() const { return Byte(dx >> 8); }
  void set_al(Byte v) { ax = Word((ax & 0xFF00) | v); }
  void set_ah(Byte v) { ax = Word((ax & 0x00FF) | (Word(v) << 8)); }
  void set_bl(Byte v) { bx = Word((bx & 0xFF00) | v); }
  void set_bh(Byte v) { bx = Word((bx & 0x00FF) | (Word(v) << 8)); }
  void set_cl(Byte v) { cx = Word((cx & 0xFF00) | v); }
  void set_ch(Byte v) { cx = Word((cx & 0x00FF) | (Word(v) << 8)); }
  void set_dl(Byte v) { dx = Word((dx & 0xFF00) | v); }
  void set_dh(Byte v) { dx = Word((dx & 0x00FF) | (Word(v) << 8)); }
  bool carry() const { return flags & CarryFlag; }
  bool zero() const { return flags & ZeroFlag; }
  void set_carry(bool on) { flags = on ? Word(flags | CarryFlag) : Word(flags & ~CarryFlag); }
  void set_zero(bool on) { flags = on ? Word(flags | ZeroFlag) : Word(flags & ~ZeroFlag); }
};

// --- The interrupt flag -------------------------------------------------------------

// The virtual IF (1 set, 0 clear). Only the CPU thread and its own signal handlers read it,
// and a handler sees the thread's own stores in program order, so a plain store held in
// place by a compiler barrier is enough. The helpers are inline: the dispatcher's entries
// use them several times per switch.
namespace core {
extern std::atomic<int> interruptFlag;
}

// cli: hold hardware interrupts pending.
inline void DisableInterrupts() {
  core::interruptFlag.store(0, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}
// sti: allow them again; IRQs that became pending meanwhile are delivered at once.
void EnableInterrupts();
inline bool InterruptsEnabled() { return core::interruptFlag.load(std::memory_order_relaxed) == 1; }
// pushf: the flags word, of which InterruptFlag is the meaningful bit.
inline Word SaveFlags() { return InterruptsEnabled() ? Word(InterruptFlag) : Word(0); }
// popf: put IF back as the saved word has it (delivering pending IRQs when it sets IF).
inline void RestoreFlags(Word flags) {
  if (flags & InterruptFlag) {
    EnableInterrupts();
  } else {
    DisableInterrupts();
  }
}

// --- The vector table ---------------------------------------------------------------

// The raw table of 256 entries, as DOS functions 35h and 25h read and write it.
InterruptHandler VectorEntry(Byte number);
void SetVectorEntry(Byte number, InterruptHandler handler);

// INT n: save the flags, clear IF, call the vector's handler with the registers, then put
// IF back as it was. The handler's carry and zero flags reach the caller in r.flags.
void Interrupt(Byte number, Registers& r);
// "pushf; call far": how a hook calls the handler it replaced. IF is left as it is.
void CallHandler(InterruptHandler handler, Registers& r);

// --- Halt and waits -----------------------------------------------------------------

// hlt: wait for the next hardware interrupt (with IF set) and return after its handler.
// An idle CPU costs no host time. In deterministic timer mode a halt with nothing pending
// delivers the next timer tick at once.
void HaltUntilInterrupt();

// True in deterministic timer mode, where a halt with nothing pending is the clock jumping
// to its next tick rather than a wait: callers that halt only to save host time skip it.
bool HaltAdvancesClock();

// An interruptible wait of the given length: a single host sleep, marked so that an
// interrupt arriving inside it is taken there. Used by the BIOS, DOS and the console's
// delay. Returns early only when the machine is being shut down.
void InterruptibleWait(std::uint32_t microseconds);

}  // namespace pc
