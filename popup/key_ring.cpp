// The keyboard ring: keys with their shift state, filled by the keyboard interrupt and
// emptied by readers of interrupt 16h.
//
// Tasks reach the ring only under KeyRingLock. The interrupt never waits for the lock: a
// key that arrives while a task holds it is dropped, as is a key for a full ring.
#include "popup/internal.h"

namespace popup {

using namespace kernel;

KeyRingRec KeyRing;
Semaphore KeyRingLock = nullptr;
Semaphore KeysAvailable = nullptr;
Semaphore SlotsFree = nullptr;
volatile bool DiscardKeys = false;

namespace {

std::uint16_t Next(std::uint16_t index) { return std::uint16_t((index + 1) % KeyRingSize); }

bool RingFull() { return Next(KeyRing.writeIndex) == KeyRing.readIndex; }

void StoreKey(PopupKey k) {
  SemWait(SlotsFree);  // never blocks: SlotsFree starts one above the ring's capacity
  KeyRing.slots[KeyRing.writeIndex] = k;
  KeyRing.writeIndex = Next(KeyRing.writeIndex);
  SemSignal(KeysAvailable);
}

}  // namespace

void HandleKey(std::uint16_t key, ShiftState shift) {
  if (CheckHotkey(key, shift)) return;
  if (DiscardKeys) return;
  if (SemValue(KeyRingLock) == 0) return;
  SemSet(KeyRingLock, 0);
  if (!RingFull()) StoreKey(MakePopupKey(key, shift));
  SemSignal(KeyRingLock);
}

PopupKey GetKey() {
  SemWait(KeysAvailable);
  SemWait(KeyRingLock);
  PopupKey k = KeyRing.slots[KeyRing.readIndex];
  KeyRing.readIndex = Next(KeyRing.readIndex);
  SemSignal(SlotsFree);
  SemSignal(KeyRingLock);
  return k;
}

bool PeekNextKey(PopupKey& k) {
  SemWait(KeyRingLock);
  bool available = KeyAvailable();
  k = available ? KeyRing.slots[KeyRing.readIndex] : 0;
  SemSignal(KeyRingLock);
  return available;
}

PopupKey PeekKey() {
  PopupKey k = 0;
  PeekNextKey(k);
  return k;
}

bool KeyAvailable() { return SemValue(KeysAvailable) != 0; }

void FlushKeys() {
  SemWait(KeyRingLock);
  SemSet(KeysAvailable, 0);
  SemSet(SlotsFree, KeyRingSize);
  KeyRing.readIndex = 0;
  KeyRing.writeIndex = 0;
  SemSignal(KeyRingLock);
}

}  // namespace popup
