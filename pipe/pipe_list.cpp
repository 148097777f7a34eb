// The list of pipes: the unit's initialisation, lookup, creation and deletion.
#include <new>

#include "memguard/lockedalloc.h"
#include "pipe/internal.h"
#include "port/runtime/exit.h"
#include "port/runtime/heap.h"
#include "port/runtime/pstring.h"
#include "port/runtime/text.h"

namespace oxpipe {

using kernel::Semaphore;
using kernel::SemOK;

queue::QueueRec PipeList;
Semaphore PipeListLock = nullptr;

namespace {

// In the order DeletePipe removes them, with their messages.
struct SemaphoreName {
  Semaphore PipeRec::*field;
  const char* message;
};
constexpr SemaphoreName RemovalOrder[] = {
    {&PipeRec::Critical, "DeletePipe: error bei RemoveSemKill(Critical)"},
    {&PipeRec::Readers, "DeletePipe: error bei RemoveSemKill(Readers)"},
    {&PipeRec::Writers, "DeletePipe: error bei RemoveSemKill(Writers)"},
    {&PipeRec::RBlocked, "DeletePipe: error bei RemoveSemKill(RBlocked)"},
    {&PipeRec::WBlocked, "DeletePipe: error bei RemoveSemKill(WBlocked)"},
    {&PipeRec::ReadDir, "DeletePipe: error bei RemoveSemKill(ReadDir)"},
};
constexpr Semaphore PipeRec::*CreationOrder[] = {&PipeRec::Critical, &PipeRec::Readers, &PipeRec::RBlocked,
                                                 &PipeRec::Writers,  &PipeRec::WBlocked, &PipeRec::ReadDir};

bool SameName(void* userData, void* element) {
  return static_cast<Pipe>(element)->name.view() == static_cast<const PipeName*>(userData)->view();
}

bool CreateSemaphores(PipeRec& p) {
  for (Semaphore PipeRec::*field : CreationOrder) {
    if (kernel::CreateSem(p.*field) != SemOK) return false;
  }
  return true;
}

void RemoveSemaphores(PipeRec& p) {
  for (Semaphore PipeRec::*field : CreationOrder) {
    if (p.*field) kernel::RemoveSem(p.*field);
  }
}

void FreePipe(Pipe p) {
  void* ring = p->buffer;
  memguard::LockedFree(ring, p->size);
  void* record = p;
  memguard::LockedFree(record, sizeof(PipeRec));
}

// The record and the ring are two blocks; a largest free block that holds both, each
// rounded up to the heap's granule, guarantees that the second fits after the first.
bool RoomForPipe(std::uint16_t size) {
  const std::size_t need = rt::HeapBlockSize(sizeof(PipeRec)) + rt::HeapBlockSize(size);
  return rt::HeapLargestFree() >= std::int32_t(need);
}

// The test of the heap and the two allocations happen with no switch in between: a task
// that took the room after the test would turn a full heap into a heap-overflow error.
bool AllocatePipe(std::uint16_t size, void*& record, void*& ring) {
  const bool wasExclusive = kernel::BeginExclusive();
  const bool room = RoomForPipe(size);
  if (room) {
    memguard::LockedAllocate(record, sizeof(PipeRec));
    memguard::LockedAllocate(ring, size);
  }
  if (!wasExclusive) kernel::EndExclusive();
  return room;
}

}  // namespace

void InitPipeUnit() {
  if (kernel::CreateSem(PipeListLock) != SemOK) {
    rt::WriteLn(rt::Output, "OxPipe: Error during CreateSem!");
    rt::Halt(1);
  }
  queue::InitQueueOrHalt(PipeList);
}

PipeName CutName(std::string_view name) {
  PipeName cut;
  cut.length = std::uint8_t(name.size() < PipeNameLength ? name.size() : PipeNameLength);
  rt::BlockMove(name.data(), cut.chars, cut.length);
  return cut;
}

Pipe FindPipe(const PipeName& name) {
  PipeName wanted = name;
  return static_cast<Pipe>(queue::SearchQueue(PipeList, &wanted, SameName));
}

Pipe CreatePipe(const PipeName& name, std::uint16_t size) {
  void* record = nullptr;
  void* ring = nullptr;
  if (size < MinPipeSize || !AllocatePipe(size, record, ring)) return nullptr;
  Pipe p = new (record) PipeRec;
  p->buffer = static_cast<std::uint8_t*>(ring);
  p->size = size;
  rt::BlockFill(p->buffer, size, 0);
  if (!CreateSemaphores(*p)) {
    RemoveSemaphores(*p);
    FreePipe(p);
    return nullptr;
  }
  p->name = name;
  p->FreeCount = size;
  queue::AppendQueueOrHalt(PipeList, p);
  return p;
}

kernel::SemResult (*RemovePipeSemaphore)(kernel::Semaphore& s) = kernel::RemoveSemKill;

// The caller holds Critical and never gives it back: it is removed with the others.
void DeletePipe(Pipe p) {
  queue::RemoveFromQueue(PipeList, p);
  for (const SemaphoreName& s : RemovalOrder) {
    Semaphore& handle = p->*s.field;
    if (handle && RemovePipeSemaphore(handle) != SemOK) rt::WriteLn(rt::Output, s.message);
  }
  FreePipe(p);
}

}  // namespace oxpipe
