// Small allocation helpers for units whose heap use must not interleave with other tasks
// even where the heap guard is not linked. They hold the kernel-busy flag, which also stops
// the tick services, and clear it on return.
#pragma once

#include <cstdint>

namespace memguard {

// An allocation that does not fit ends the program with the run time's heap-overflow
// error, as any allocation does: callers test the largest free block first.
void LockedAllocate(void*& p, std::uint16_t size);
// p keeps its value.
void LockedFree(void*& p, std::uint16_t size);

inline std::uint16_t MinWord(std::uint16_t a, std::uint16_t b) { return a < b ? a : b; }

}  // namespace memguard
