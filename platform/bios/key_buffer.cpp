#include "platform/bios/key_buffer.h"

#include "platform/devices/lowmem.h"

namespace pc {
namespace {

Word Head() { return LowWord(BiosDataSegment, BdaKeyHead); }
Word Tail() { return LowWord(BiosDataSegment, BdaKeyTail); }

Word NextSlot(Word offset) {
  offset = Word(offset + 2);
  return offset == BdaKeyBufferEnd ? BdaKeyBuffer : offset;
}

}  // namespace

void ResetKeyBuffer() {
  SetLowWord(BiosDataSegment, BdaKeyHead, BdaKeyBuffer);
  SetLowWord(BiosDataSegment, BdaKeyTail, BdaKeyBuffer);
}

bool BiosKeyBufferEmpty() { return Head() == Tail(); }

bool BiosKeyBufferFull() { return NextSlot(Tail()) == Head(); }

bool StoreKeyInBuffer(Word key) {
  Word tail = Tail();
  Word next = NextSlot(tail);
  if (next == Head()) return false;
  SetLowWord(BiosDataSegment, tail, key);
  SetLowWord(BiosDataSegment, BdaKeyTail, next);
  return true;
}

Word PeekKeyInBuffer() { return LowWord(BiosDataSegment, Head()); }

Word TakeKeyFromBuffer() {
  Word head = Head();
  Word key = LowWord(BiosDataSegment, head);
  SetLowWord(BiosDataSegment, BdaKeyHead, NextSlot(head));
  return key;
}

}  // namespace pc
