// The virtual PC's interrupt flag, inline: the dispatcher's entries use it several times
// per switch. Included by port/machine/cpu.h, which gives popf on top of it.
#pragma once

#include <atomic>

#include <cstdint>

namespace pc {

using Word = std::uint16_t;  // as port/cpu.h has it

// The virtual IF (1 set, 0 clear). Only the CPU thread and its own signal handlers read it,
// and a handler sees the thread's own stores in program order, so a plain store held in
// place by a compiler barrier is enough.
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
// 0x0200 is InterruptFlag in port/machine/cpu.h.
inline Word SaveFlags() { return InterruptsEnabled() ? Word(0x0200) : Word(0); }
// An interrupt is a signal handler on the CPU thread: a signal fence orders against it.
inline void InterruptFence() { std::atomic_signal_fence(std::memory_order_seq_cst); }

}  // namespace pc
