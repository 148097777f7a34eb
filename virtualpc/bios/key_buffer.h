// The BIOS keyboard buffer in the data area: 16 word slots at 0040:001E..003D, head at
// 001A and tail at 001C (offsets from 0040:0000). Keys are added at the tail and taken at
// the head; the buffer is full when advancing the tail would reach the head, so it holds
// 15 keys. Callers on the CPU thread hold interrupts off around a take or a store.
#pragma once

#include "port/machine/cpu.h"

namespace pc {

void ResetKeyBuffer();                // empty, head and tail at the first slot
bool BiosKeyBufferEmpty();
bool BiosKeyBufferFull();             // also read by the keyboard controller's thread
bool StoreKeyInBuffer(Word key);      // false when full (nothing changed)
Word PeekKeyInBuffer();               // the key at the head; the buffer must not be empty
Word TakeKeyFromBuffer();             // the key at the head, removed

}  // namespace pc
