// The popup unit OxPopup: the keyboard taken over from the BIOS, hotkeys that wake tasks,
// and a DOS program run as one of the program's tasks.
//
// After the BIOS has handled a keystroke, the unit's keyboard interrupt takes every key out
// of the BIOS buffer at once, on a stack of its own. A key that is the hotkey of a task
// waiting in PopupWait wakes that task; any other key goes, with the shift state of the
// moment, into a ring of 99 keys. Interrupt 16h read and status requests (from the
// program, and from DOS and the program it runs) are served from that ring, and a task
// that reads while the ring is empty waits on a semaphore instead of spinning.
//
// Call InitPopup after InitKernel. It registers the system dump hotkey (Esc with left
// Shift down while Scroll Lock is on), which prints the kernel's task status report at the
// cursor, and puts an exit procedure on the chain that takes the hooks away again.
#pragma once

#include <cstdint>

#include "port/runtime/pstring.h"

namespace popup {

// Character code in bits 0..7, scan code in bits 8..15 (together the BIOS key word,
// F10 = 4400h, Esc = 011Bh), ShiftState in bits 16..31. For registration the high word is
// the mask of ShiftState bits that must all be set.
using PopupKey = std::uint32_t;

// The BIOS shift flags at 0040:0017 (low byte) and 0040:0018 (high byte), with bit 10
// meaning right Ctrl down instead of SysReq down.
using ShiftState = std::uint16_t;

enum ShiftStateBits : ShiftState {
  RightShift = 0x0001,
  LeftShift = 0x0002,
  CtrlEither = 0x0004,
  AltEither = 0x0008,
  ScrollLockOn = 0x0010,
  NumLockOn = 0x0020,
  CapsLockOn = 0x0040,
  InsertOn = 0x0080,
  LeftCtrl = 0x0100,
  LeftAlt = 0x0200,
  RightCtrl = 0x0400,
  PauseActive = 0x0800,
  ScrollLockKey = 0x1000,
  NumLockKey = 0x2000,
  CapsLockKey = 0x4000,
  InsertKey = 0x8000,
};

inline constexpr std::uint16_t KeyWord(PopupKey k) { return std::uint16_t(k & 0xFFFF); }
inline constexpr std::uint8_t CharCode(PopupKey k) { return std::uint8_t(k & 0xFF); }
inline constexpr std::uint8_t ScanCode(PopupKey k) { return std::uint8_t((k >> 8) & 0xFF); }
inline constexpr ShiftState ShiftOf(PopupKey k) { return ShiftState(k >> 16); }
inline constexpr PopupKey MakePopupKey(std::uint16_t keyWord, ShiftState shift) {
  return PopupKey(keyWord) | (PopupKey(shift) << 16);
}

// Esc with left Shift down and Scroll Lock on.
inline constexpr PopupKey SysDumpKey = 0x0012011B;

inline constexpr std::uint8_t HotkeySlots = 20;
inline constexpr std::uint16_t KeyRingSize = 100;  // holds at most 99 keys

// While true, keys that are not hotkeys are thrown away instead of stored.
extern volatile bool DiscardKeys;
// True while RunDos runs a program.
extern volatile bool DosTaskActive;

// The unit's initialisation; ends the program with a message when it cannot install.
void InitPopup();

// Slot 1..20 for the key word in the low word with the shift mask in the high word, or 0
// when refused (no free slot, the same key and mask already registered, no memory).
std::uint8_t PopupRegister(PopupKey k);
// Waits for the next press of the slot's hotkey; true then. False at once for a slot
// outside 1..20 or one never registered.
bool PopupWait(std::uint8_t slot);
void PopupOn();   // hotkeys are recognised
void PopupOff();  // hotkeys are stored as ordinary keys

PopupKey GetKey();      // the next key of the ring; waits while it is empty
PopupKey PeekKey();     // the next key without taking it, 0 when the ring is empty
bool KeyAvailable();
void FlushKeys();

// Keys the keyboard interrupt had to leave in the BIOS buffer (the kernel was busy then)
// taken now; for code outside the keyboard interrupt.
void PollKeyboard();

// Exactly eight upper-case hexadecimal digits, most significant first.
rt::PString HexLong(std::uint32_t value);

// Runs the program path with the command line as the calling task and returns when it has
// ended; the other tasks go on meanwhile. A program that cannot be started returns at once
// with the run time's DOS error set; so does a call while another task's program runs
// (error 8, not enough memory).
void RunDos(const rt::PString& path, const rt::PString& commandLine);

}  // namespace popup
