// Hotkey registration, waiting for a hotkey, and matching keys against the table.
#include "popup/internal.h"

namespace popup {

using namespace kernel;

HotkeyEntry HotkeyTable[HotkeySlots + 1];
Semaphore HotkeyLock = nullptr;
volatile bool HotkeysEnabled = false;

void ClearHotkeys() {
  for (HotkeyEntry& e : HotkeyTable) e = HotkeyEntry{};
}

void PopupOn() { HotkeysEnabled = true; }
void PopupOff() { HotkeysEnabled = false; }

namespace {

bool AlreadyRegistered(std::uint16_t key, ShiftState mask) {
  for (std::uint8_t s = 1; s <= HotkeySlots; ++s) {
    if (HotkeyTable[s].key == key && HotkeyTable[s].mask == mask) return true;
  }
  return false;
}

std::uint8_t FirstFreeSlot() {
  for (std::uint8_t s = 1; s <= HotkeySlots; ++s) {
    if (HotkeyTable[s].Free()) return s;
  }
  return 0;
}

bool Registered(std::uint8_t slot) { return slot >= 1 && slot <= HotkeySlots && !HotkeyTable[slot].Free(); }

std::uint8_t FillSlot(PopupKey k) {
  std::uint16_t key = KeyWord(k);
  ShiftState mask = ShiftOf(k);
  std::uint8_t slot = FirstFreeSlot();
  // Key 0 with mask 0 would look like a free slot: it can never be a hotkey.
  if (k == 0 || slot == 0 || AlreadyRegistered(key, mask)) return 0;
  HotkeyEntry& e = HotkeyTable[slot];
  if (CreateSem(e.sem) != SemOK) return 0;
  SemSet(e.sem, 0);
  e.key = key;
  e.mask = mask;
  return slot;
}

}  // namespace

std::uint8_t PopupRegister(PopupKey k) {
  SemWait(HotkeyLock);
  std::uint8_t slot = FillSlot(k);
  SemSignal(HotkeyLock);
  return slot;
}

// The count of a slot's semaphore is always 0, so the task waits for the next press that
// happens while it waits; presses in between pass as ordinary keys.
bool PopupWait(std::uint8_t slot) {
  EnterKernel();
  if (!Registered(slot)) {
    LeaveKernel();
    return false;
  }
  SemWait(HotkeyTable[slot].sem);
  return Registered(slot);
}

// Only the first slot that matches decides: a later slot for the same key never fires
// while an earlier one matches.
bool CheckHotkey(std::uint16_t key, ShiftState shift) {
  if (!HotkeysEnabled) return false;
  for (std::uint8_t s = 1; s <= HotkeySlots; ++s) {
    const HotkeyEntry& e = HotkeyTable[s];
    if (e.Free() || e.key != key || (shift & e.mask) != e.mask) continue;
    if (!SemWaiting(e.sem)) return false;
    SemSignal(e.sem);
    return true;
  }
  return false;
}

}  // namespace popup
