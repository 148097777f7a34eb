// The heap guard: every call of the run time's heap manager, from any task, runs without a
// task switch.
//
// The run time reaches its six heap routines (allocate, free, total free, largest free
// block, and the two routines behind new and delete of a heap object) through replaceable
// entry points. Installing the guard puts a wrapper into each entry; a wrapper holds the
// processor, puts the routine back into its entry, calls it there, puts itself back and
// lets the processor go. Code that allocates is not changed at all.
//
// A guarded call made while the kernel-busy flag is set (a kernel service, a tick service
// on the scheduler stack) runs under that flag, which already excludes every switch, and
// leaves it set; otherwise it runs under the exclusive flag, which it leaves as it found
// it. Installation and removal are protected in the same way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace memguard {

// One guarded routine. While the guard is installed, *entry holds the wrapper and swap
// the routine, except while a wrapper calls the routine: then the two are exchanged.
template <typename Routine>
struct GuardSlot {
  Routine* entry = nullptr;    // the run time's entry point of the routine
  Routine savedCode = nullptr; // what the entry held when the guard was installed
  Routine swap = nullptr;      // what is currently not in the entry
};

// Exchange the entry's content with slot.swap: once before and once after the routine.
template <typename Routine>
void SwapCode(GuardSlot<Routine>& slot) {
  Routine held = *slot.entry;
  *slot.entry = slot.swap;
  slot.swap = held;
}

// Run by the guard unit's initialisation, after InitKernel. Puts RemoveHeapGuard at the
// head of the exit chain. A second call while installed does nothing.
void InstallHeapGuard();
// Run by the exit chain: every entry gets back what it held before installation.
void RemoveHeapGuard();
bool HeapGuardInstalled();

// The wrappers, with the interfaces of the routines they replace.
void* GuardedAllocate(std::size_t size);
void GuardedFree(void* block, std::size_t size);
std::int32_t GuardedTotalFree();
std::int32_t GuardedLargestFree();
void* GuardedConstruct(std::size_t size);  // nullptr when the heap has no room
void GuardedDestruct(void* object, std::size_t size);

// Allocate only if the largest free block holds size bytes, with no task switch between
// the test and the allocation. On false, p is left as it was.
bool TryAllocate(void*& p, std::uint16_t size);

}  // namespace memguard
