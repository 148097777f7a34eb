// Translation of keyboard scan codes (set 1, make and break, E0h/E1h prefixes) into BIOS
// key words (scan code * 256 + character code), with the shift and toggle flags. A pure
// function on the state the BIOS keeps in its data area, so that it can be tested alone.
#pragma once

#include "port/machine/bda.h"

namespace pc {

// 0040:0017.
enum ShiftBits : Byte {
  RightShiftDown = 0x01,
  LeftShiftDown = 0x02,
  CtrlDown = 0x04,
  AltDown = 0x08,
  ScrollLockOn = 0x10,
  NumLockOn = 0x20,
  CapsLockOn = 0x40,
  InsertOn = 0x80,
};

// 0040:0018.
enum ShiftKeyBits : Byte {
  LeftCtrlDown = 0x01,
  LeftAltDown = 0x02,
  SysReqDown = 0x04,
  PauseActive = 0x08,
  ScrollLockKeyDown = 0x10,
  NumLockKeyDown = 0x20,
  CapsLockKeyDown = 0x40,
  InsertKeyDown = 0x80,
};

// 0040:0096, the enhanced keyboard's status.
enum KeyboardStatusBits : Byte {
  LastCodeE1 = 0x01,
  LastCodeE0 = 0x02,
  RightCtrlDown = 0x04,
  RightAltDown = 0x08,
};

// Where the BIOS keeps this state besides the shift flags at 0040:0017.

struct KeyboardState {
  Byte shift = 0;     // ShiftBits
  Byte shiftKeys = 0; // ShiftKeyBits
  Byte status = 0;    // KeyboardStatusBits
};

enum class KeyAction {
  None,         // a prefix, a release, a modifier or a combination without a key
  StoreKey,     // key holds the key word for the buffer
  PrintScreen,  // the Print Screen key: interrupt 05h
  Break,        // Ctrl-Break: interrupt 1Bh and the key word 0000h
};

struct KeyResult {
  KeyAction action = KeyAction::None;
  Word key = 0;
};

KeyResult TranslateScanCode(KeyboardState& state, Byte code);

}  // namespace pc
