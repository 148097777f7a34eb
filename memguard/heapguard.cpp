// The heap guard's slots, wrappers, installation and removal.
//
// A run time whose heap routines are called directly is guarded by overwriting each
// routine's first bytes with a jump to its wrapper, the wrapper copying the saved bytes
// back for the length of its call. Oxbow's run times call their routines through
// rt::HeapEntry, so the same protocol works on the entry points: the slot's entry is the address of the entry-point field, and "patch back,
// call, patch again" is SwapCode exchanging the field's content with slot.swap.
#include "memguard/heapguard.h"

#include <type_traits>

#include "memguard/guard_section.h"
#include "port/runtime/exit.h"
#include "port/runtime/heap.h"

namespace memguard {
namespace {

using rt::HeapEntryPoints;

GuardSlot<decltype(HeapEntryPoints::allocate)> AllocateSlot;
GuardSlot<decltype(HeapEntryPoints::release)> FreeSlot;
GuardSlot<decltype(HeapEntryPoints::totalFree)> TotalFreeSlot;
GuardSlot<decltype(HeapEntryPoints::largestFree)> LargestFreeSlot;
GuardSlot<decltype(HeapEntryPoints::construct)> ConstructSlot;
GuardSlot<decltype(HeapEntryPoints::destruct)> DestructSlot;

bool Installed = false;
rt::ExitProcedure PreviousExitProc = nullptr;

// The wrapper's body: the routine is in its entry only while the section holds the
// processor, so no other task can find it there (or find a half-made exchange).
template <typename Routine, typename... Args>
auto CallRoutine(GuardSlot<Routine>& slot, Args... args) {
  const GuardSection section = BeginGuardSection();
  SwapCode(slot);
  if constexpr (std::is_void_v<decltype((*slot.entry)(args...))>) {
    (*slot.entry)(args...);
    SwapCode(slot);
    EndGuardSection(section);
  } else {
    auto result = (*slot.entry)(args...);
    SwapCode(slot);
    EndGuardSection(section);
    return result;
  }
}

template <typename Routine>
void Capture(GuardSlot<Routine>& slot, Routine& entry) {
  slot.entry = &entry;
  slot.savedCode = entry;
  slot.swap = slot.savedCode;
}

template <typename Routine>
void Patch(GuardSlot<Routine>& slot, Routine wrapper) {
  *slot.entry = wrapper;
}

template <typename Routine>
void Restore(GuardSlot<Routine>& slot) {
  *slot.entry = slot.savedCode;
  slot.swap = slot.savedCode;
}

}  // namespace

void* GuardedAllocate(std::size_t size) { return CallRoutine(AllocateSlot, size); }
void GuardedFree(void* block, std::size_t size) { CallRoutine(FreeSlot, block, size); }
std::int32_t GuardedTotalFree() { return CallRoutine(TotalFreeSlot); }
std::int32_t GuardedLargestFree() { return CallRoutine(LargestFreeSlot); }
// The routine's nullptr for a heap without room passes through unchanged, so a nothrow
// construction still reports its failure to the caller.
void* GuardedConstruct(std::size_t size) { return CallRoutine(ConstructSlot, size); }
void GuardedDestruct(void* object, std::size_t size) { CallRoutine(DestructSlot, object, size); }

void InstallHeapGuard() {
  if (Installed) return;  // wrapping the wrappers would make each call itself
  const GuardSection section = BeginGuardSection();
  HeapEntryPoints& entry = rt::HeapEntry;
  Capture(AllocateSlot, entry.allocate);
  Capture(FreeSlot, entry.release);
  Capture(TotalFreeSlot, entry.totalFree);
  Capture(LargestFreeSlot, entry.largestFree);
  Capture(ConstructSlot, entry.construct);
  Capture(DestructSlot, entry.destruct);
  Patch(AllocateSlot, &GuardedAllocate);
  Patch(FreeSlot, &GuardedFree);
  Patch(TotalFreeSlot, &GuardedTotalFree);
  Patch(LargestFreeSlot, &GuardedLargestFree);
  Patch(ConstructSlot, &GuardedConstruct);
  Patch(DestructSlot, &GuardedDestruct);
  Installed = true;
  EndGuardSection(section);
  PreviousExitProc = rt::ExitChainHead;
  rt::ExitChainHead = &RemoveHeapGuard;
}

// Protected like the installation: a task switched in half-way would find some routines
// wrapped and others not, which is harmless, but one in the middle of a wrapper would
// find its routine taken away under it.
void RemoveHeapGuard() {
  if (!Installed) return;
  rt::ExitChainHead = PreviousExitProc;
  const GuardSection section = BeginGuardSection();
  Restore(AllocateSlot);
  Restore(FreeSlot);
  Restore(TotalFreeSlot);
  Restore(LargestFreeSlot);
  Restore(ConstructSlot);
  Restore(DestructSlot);
  Installed = false;
  EndGuardSection(section);
}

bool HeapGuardInstalled() { return Installed; }

bool TryAllocate(void*& p, std::uint16_t size) {
  const GuardSection section = BeginGuardSection();
  // The largest free block is always a whole number of the heap's granules, so comparing
  // the request with it is the same as comparing the block the request really takes.
  const bool fits = rt::HeapLargestFree() >= std::int32_t(size);
  if (fits) p = rt::HeapAllocate(size);
  EndGuardSection(section);
  return fits;
}

}  // namespace memguard
