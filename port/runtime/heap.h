// The run time's heap manager: one arena, the memory the machine gives the program for it
// (its size is each machine's: docs/runtime.md).
//
// The four routines and the two object routines are reached through replaceable entry
// points, so that a guard can wrap every call from every task. A request that does not fit
// is run-time error 203.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace rt {

struct HeapEntryPoints {
  void* (*allocate)(std::size_t size);          // error 203 when it does not fit
  void (*release)(void* block, std::size_t size);
  std::int32_t (*totalFree)();                  // all free bytes
  std::int32_t (*largestFree)();                // an allocation of at most this succeeds
  void* (*construct)(std::size_t size);         // behind new of a HeapObject; nullptr if no room
  void (*destruct)(void* object, std::size_t size);  // behind delete of a HeapObject
};

// The live entry points. Replace a field to wrap a routine; keep the old value to reach it.
extern HeapEntryPoints HeapEntry;
// The unwrapped routines, as installed at start-up.
extern const HeapEntryPoints HeapRoutines;

inline void* HeapAllocate(std::size_t size) { return HeapEntry.allocate(size); }
inline void HeapRelease(void* block, std::size_t size) { HeapEntry.release(block, size); }
inline std::int32_t HeapTotalFree() { return HeapEntry.totalFree(); }
inline std::int32_t HeapLargestFree() { return HeapEntry.largestFree(); }

// Base of the run time's objects: new and delete of derived classes go through the object
// entry points. The nothrow form gives nullptr when the heap has no room; the plain form
// ends the program with run-time error 203.
class HeapObject {
 public:
  virtual ~HeapObject() = default;
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* object, std::size_t size) noexcept;
  static void operator delete(void* object, std::size_t size, const std::nothrow_t&) noexcept;
};

// Every block starts on a granule boundary and occupies a whole number of granules: the
// bytes a request really takes are HeapBlockSize(size), which is what a test of the largest
// free block must compare (an allocation of at most HeapLargestFree() bytes succeeds).
inline constexpr std::size_t HeapGranule = alignof(std::max_align_t);
std::size_t HeapBlockSize(std::size_t requested);

// Walk the arena and check its free list; false on any inconsistency (tests, audits).
bool HeapConsistent();

}  // namespace rt
