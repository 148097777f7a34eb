#include "virtualpc/bios/key_buffer.h"

#include <atomic>

#include "virtualpc/devices/lowmem.h"

namespace pc {
namespace {

// The key player's thread asks whether the buffer is full while the CPU thread moves the
// head and the tail, so both pointers are read and written a byte at a time as atomics:
// a reader sees each byte either before or after a store, never a torn one (the high
// bytes never change: every slot lies in segment 0040h's first page).
Word LoadPointer(Word offset) {
  Byte* p = LowMem(BiosDataSegment, offset);
  Byte low = std::atomic_ref<Byte>(p[0]).load(std::memory_order_acquire);
  Byte high = std::atomic_ref<Byte>(p[1]).load(std::memory_order_acquire);
  return Word(low | (Word(high) << 8));
}

void StorePointer(Word offset, Word value) {
  Byte* p = LowMem(BiosDataSegment, offset);
  std::atomic_ref<Byte>(p[1]).store(Byte(value >> 8), std::memory_order_release);
  std::atomic_ref<Byte>(p[0]).store(Byte(value & 0xFF), std::memory_order_release);
}

Word Head() { return LoadPointer(BdaKeyHead); }
Word Tail() { return LoadPointer(BdaKeyTail); }

Word NextSlot(Word offset) {
  offset = Word(offset + 2);
  return offset == BdaKeyBufferEnd ? BdaKeyBuffer : offset;
}

}  // namespace

void ResetKeyBuffer() {
  StorePointer(BdaKeyHead, BdaKeyBuffer);
  StorePointer(BdaKeyTail, BdaKeyBuffer);
}

bool BiosKeyBufferEmpty() { return Head() == Tail(); }

bool BiosKeyBufferFull() { return NextSlot(Tail()) == Head(); }

bool StoreKeyInBuffer(Word key) {
  Word tail = Tail();
  Word next = NextSlot(tail);
  if (next == Head()) return false;
  SetLowWord(BiosDataSegment, tail, key);
  StorePointer(BdaKeyTail, next);
  return true;
}

Word PeekKeyInBuffer() { return LowWord(BiosDataSegment, Head()); }

Word TakeKeyFromBuffer() {
  Word head = Head();
  Word key = LowWord(BiosDataSegment, head);
  StorePointer(BdaKeyHead, NextSlot(head));
  return key;
}

}  // namespace pc
