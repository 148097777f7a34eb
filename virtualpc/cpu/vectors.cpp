// The vector table and the two ways software reaches a handler.
#include <array>
#include <atomic>

#include "virtualpc/cpu/core.h"
#include "port/machine/cpu.h"

namespace pc {

namespace {

// An entry nobody has set: the handler that only returns.
void ReturnFromInterrupt(Registers&) {}

// Entries are read by the signal path while task code may be replacing them. An empty
// entry stands for ReturnFromInterrupt, so the table needs no constructor.
constinit std::array<std::atomic<InterruptHandler>, 256> vectorTable{};

}  // namespace

namespace core {
void ResetVectorTable() {
  for (auto& entry : vectorTable) entry.store(nullptr);
}
}  // namespace core

InterruptHandler VectorEntry(Byte number) {
  InterruptHandler handler = vectorTable[number].load();
  return handler != nullptr ? handler : &ReturnFromInterrupt;
}

void SetVectorEntry(Byte number, InterruptHandler handler) { vectorTable[number].store(handler); }

void Interrupt(Byte number, Registers& r) {
  const bool wasEnabled = InterruptsEnabled();
  DisableInterrupts();
  // The handler sees the caller's flags as an INT pushes them.
  r.flags = wasEnabled ? Word(r.flags | InterruptFlag) : Word(r.flags & ~InterruptFlag);
  VectorEntry(number)(r);
  if (wasEnabled) {
    EnableInterrupts();
  } else {
    DisableInterrupts();
  }
}

void CallHandler(InterruptHandler handler, Registers& r) { handler(r); }

}  // namespace pc
