// DOS's idle wait: what DOS waits for while a program it runs is quiet, and how the
// waiting went.
//
// While DOS runs a host program it watches the program's terminal and its end. The idle
// interrupt's handler (through `IdleHalt`) or, when the handler does not wait, DOS itself
// waits in one interruptible host wait until the next interrupt, until a watched file has
// something, or for a tick at most: a quiet child costs a wakeup per tick, not a look per
// millisecond, and what it writes is shown at once.
#pragma once

#include <cstdint>

namespace pc {

// Host files that end DOS's idle waits while they have input (or have hung up). Negative
// entries are left out.
struct IdleWatch {
  int files[2] = {-1, -1};
};
void SetIdleWatch(const IdleWatch& watch);
void ClearIdleWatch();

struct DosIdleCounts {
  std::uint64_t waits;        // idle waits, the handler's and DOS's own
  std::uint64_t byInput;      // ended by a watched file
  std::uint64_t byInterrupt;  // ended by an interrupt taken inside
  std::uint64_t timedOut;     // ran for the whole tick (in deterministic mode: one tick raised)
};
DosIdleCounts GetDosIdleCounts();

// The processor's IdleHalt becomes DOS's idle wait (at DOS's power-on).
void InstallIdleHalt();

}  // namespace pc
