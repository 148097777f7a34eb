// The heap manager: one arena, an address-ordered list of free blocks, first fit.
//
// A free block keeps its link and its size in its own first bytes, so the manager needs no
// memory besides the arena. Every block starts and ends on a granule boundary (the host's
// strictest alignment), and a released block merges with free neighbours at once, so the
// list never holds two adjacent blocks. See docs/runtime.md for the rules.
#include "port/runtime/heap.h"

#include <cstdint>

#include "port/runtime/exit.h"
#include "runtime/start.h"

namespace rt {
namespace {

struct FreeBlock {
  FreeBlock* next;
  std::size_t size;  // bytes, a multiple of HeapGranule
};
static_assert(sizeof(FreeBlock) <= HeapGranule, "a free block's header must fit one granule");

std::uint8_t* arenaStart = nullptr;
std::size_t arenaSize = 0;
FreeBlock* freeList = nullptr;  // ascending addresses
std::size_t bytesInUse = 0;

std::uint8_t* ArenaEnd() { return arenaStart + arenaSize; }
std::uint8_t* EndOf(const FreeBlock* b) { return reinterpret_cast<std::uint8_t*>(const_cast<FreeBlock*>(b)) + b->size; }
std::uint8_t* StartOf(const FreeBlock* b) { return reinterpret_cast<std::uint8_t*>(const_cast<FreeBlock*>(b)); }

std::int32_t ClampToInt32(std::size_t n) { return n > INT32_MAX ? INT32_MAX : std::int32_t(n); }

FreeBlock* MakeFreeBlock(void* at, std::size_t size, FreeBlock* next) {
  auto* b = static_cast<FreeBlock*>(at);
  b->size = size;
  b->next = next;
  return b;
}

// First fit: the lowest block big enough keeps fragmentation at the top of the arena.
void* Allocate(std::size_t size) {
  std::size_t need = HeapBlockSize(size);
  FreeBlock** link = &freeList;
  while (*link && (*link)->size < need) link = &(*link)->next;
  if (!*link) RunTimeError(ErrorHeapOverflow);
  FreeBlock* b = *link;
  if (b->size == need) {
    *link = b->next;
  } else {
    *link = MakeFreeBlock(StartOf(b) + need, b->size - need, b->next);
  }
  bytesInUse += need;
  return b;
}

// A block that lies outside the arena, is misaligned or overlaps free memory was never
// handed out (or is released twice): refusing it keeps the free list sound.
bool ValidRelease(std::uint8_t* p, std::size_t size, FreeBlock* before, FreeBlock* after) {
  if (p < arenaStart || p + size > ArenaEnd() || p + size < p) return false;
  if ((p - arenaStart) % HeapGranule != 0) return false;
  if (before && EndOf(before) > p) return false;
  if (after && p + size > StartOf(after)) return false;
  return size <= bytesInUse;
}

void Release(void* block, std::size_t size) {
  if (!block) return;
  auto* p = static_cast<std::uint8_t*>(block);
  std::size_t n = HeapBlockSize(size);
  FreeBlock* before = nullptr;
  FreeBlock* after = freeList;
  while (after && StartOf(after) < p) {
    before = after;
    after = after->next;
  }
  if (!ValidRelease(p, n, before, after)) RunTimeError(ErrorInvalidPointer);
  bytesInUse -= n;
  FreeBlock* b = MakeFreeBlock(p, n, after);
  if (after && EndOf(b) == StartOf(after)) {
    b->size += after->size;
    b->next = after->next;
  }
  if (before) {
    before->next = b;
    if (EndOf(before) == p) {
      before->size += b->size;
      before->next = b->next;
    }
  } else {
    freeList = b;
  }
}

std::int32_t TotalFree() {
  std::size_t sum = 0;
  for (FreeBlock* b = freeList; b; b = b->next) sum += b->size;
  return ClampToInt32(sum);
}

std::int32_t LargestFree() {
  std::size_t largest = 0;
  for (FreeBlock* b = freeList; b; b = b->next) {
    if (b->size > largest) largest = b->size;
  }
  return ClampToInt32(largest);
}

// The object routines report a lack of room to the constructor instead of ending the
// program, so they test before they allocate.
void* Construct(std::size_t size) {
  if (std::size_t(LargestFree()) < HeapBlockSize(size)) return nullptr;
  return Allocate(size);
}

void Destruct(void* object, std::size_t size) { Release(object, size); }

constexpr HeapEntryPoints Routines = {Allocate, Release, TotalFree, LargestFree, Construct, Destruct};

}  // namespace

constinit const HeapEntryPoints HeapRoutines = Routines;
constinit HeapEntryPoints HeapEntry = Routines;

std::size_t HeapBlockSize(std::size_t requested) {
  if (requested == 0) return HeapGranule;
  return (requested + HeapGranule - 1) / HeapGranule * HeapGranule;
}

void* HeapObject::operator new(std::size_t size) {
  void* p = HeapEntry.construct(size);
  if (!p) RunTimeError(ErrorHeapOverflow);
  return p;
}

void* HeapObject::operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return HeapEntry.construct(size);
}

void HeapObject::operator delete(void* object, std::size_t size) noexcept {
  if (object) HeapEntry.destruct(object, size);
}

void HeapObject::operator delete(void* object, std::size_t size, const std::nothrow_t&) noexcept {
  if (object) HeapEntry.destruct(object, size);
}

// The arena is the machine's memory, from the first granule boundary in it on; the heap
// never asks for more.
void InitHeap(void* arena, std::size_t bytes) {
  auto start = reinterpret_cast<std::uintptr_t>(arena);
  const std::uintptr_t aligned = (start + HeapGranule - 1) / HeapGranule * HeapGranule;
  const std::size_t skipped = aligned - start;
  arenaSize = arena == nullptr || bytes <= skipped ? 0 : (bytes - skipped) / HeapGranule * HeapGranule;
  arenaStart = arenaSize ? reinterpret_cast<std::uint8_t*>(aligned) : nullptr;
  freeList = arenaSize ? MakeFreeBlock(arenaStart, arenaSize, nullptr) : nullptr;
  bytesInUse = 0;
  HeapEntry = HeapRoutines;
}

bool HeapConsistent() {
  std::size_t freeBytes = 0;
  const FreeBlock* previous = nullptr;
  for (const FreeBlock* b = freeList; b; b = b->next) {
    const std::uint8_t* p = StartOf(b);
    if (p < arenaStart || EndOf(b) > ArenaEnd() || EndOf(b) <= p) return false;
    if ((p - arenaStart) % HeapGranule != 0 || b->size % HeapGranule != 0) return false;
    // Ascending and never touching: touching blocks should have merged.
    if (previous && EndOf(previous) >= p) return false;
    freeBytes += b->size;
    previous = b;
  }
  return freeBytes + bytesInUse == arenaSize;
}

}  // namespace rt
