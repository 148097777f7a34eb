// The key words are those of the US layout's BIOS table: one row per make code with the
// words for plain, Shift, Ctrl and Alt; 0 where the BIOS stores no key.
#include "virtualpc/bios/key_translate.h"

#include <array>

namespace pc {
namespace {

struct KeyRow {
  Word plain, shifted, ctrl, alt;
};

constexpr Byte LastMakeCode = 0x58;
constexpr Byte BreakBit = 0x80;
constexpr Byte PrefixE0 = 0xE0;
constexpr Byte PrefixE1 = 0xE1;

enum MakeCode : Byte {
  LeftCtrlKey = 0x1D,
  LeftShiftKey = 0x2A,
  RightShiftKey = 0x36,
  KeypadStarKey = 0x37,  // Print Screen when prefixed
  AltKey = 0x38,
  CapsLockKey = 0x3A,
  NumLockKey = 0x45,
  ScrollLockKey = 0x46,  // Break when prefixed or with Ctrl
  KeypadFirst = 0x47,    // keypad 7 / Home
  KeypadMinus = 0x4A,
  KeypadPlus = 0x4E,
  KeypadLast = 0x53,     // keypad . / Del
  InsertKey = 0x52,
  SysReqKey = 0x54,
};

constexpr Word Letter(Byte scan, char lower, int column) {
  Word s = Word(scan << 8);
  switch (column) {
    case 0: return Word(s | Byte(lower));
    case 1: return Word(s | Byte(lower - 0x20));
    case 2: return Word(s | Byte(lower - 0x60));
    default: return s;
  }
}

constexpr void AddLetters(std::array<KeyRow, LastMakeCode + 1>& rows, Byte first, const char* letters) {
  for (Byte scan = first; *letters; ++scan, ++letters)
    rows[scan] = {Letter(scan, *letters, 0), Letter(scan, *letters, 1), Letter(scan, *letters, 2),
                  Letter(scan, *letters, 3)};
}

constexpr std::array<KeyRow, LastMakeCode + 1> BuildTable() {
  std::array<KeyRow, LastMakeCode + 1> t{};
  t[0x01] = {0x011B, 0x011B, 0x011B, 0x0100};
  t[0x02] = {0x0231, 0x0221, 0, 0x7800};
  t[0x03] = {0x0332, 0x0340, 0x0300, 0x7900};
  t[0x04] = {0x0433, 0x0423, 0, 0x7A00};
  t[0x05] = {0x0534, 0x0524, 0, 0x7B00};
  t[0x06] = {0x0635, 0x0625, 0, 0x7C00};
  t[0x07] = {0x0736, 0x075E, 0x071E, 0x7D00};
  t[0x08] = {0x0837, 0x0826, 0, 0x7E00};
  t[0x09] = {0x0938, 0x092A, 0, 0x7F00};
  t[0x0A] = {0x0A39, 0x0A28, 0, 0x8000};
  t[0x0B] = {0x0B30, 0x0B29, 0, 0x8100};
  t[0x0C] = {0x0C2D, 0x0C5F, 0x0C1F, 0x8200};
  t[0x0D] = {0x0D3D, 0x0D2B, 0, 0x8300};
  t[0x0E] = {0x0E08, 0x0E08, 0x0E7F, 0x0E00};
  t[0x0F] = {0x0F09, 0x0F00, 0x9400, 0xA500};
  AddLetters(t, 0x10, "qwertyuiop");
  t[0x1A] = {0x1A5B, 0x1A7B, 0x1A1B, 0x1A00};
  t[0x1B] = {0x1B5D, 0x1B7D, 0x1B1D, 0x1B00};
  t[0x1C] = {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00};
  AddLetters(t, 0x1E, "asdfghjkl");
  t[0x27] = {0x273B, 0x273A, 0, 0x2700};
  t[0x28] = {0x2827, 0x2822, 0, 0x2800};
  t[0x29] = {0x2960, 0x297E, 0, 0x2900};
  t[0x2B] = {0x2B5C, 0x2B7C, 0x2B1C, 0x2B00};
  AddLetters(t, 0x2C, "zxcvbnm");
  t[0x33] = {0x332C, 0x333C, 0, 0x3300};
  t[0x34] = {0x342E, 0x343E, 0, 0x3400};
  t[0x35] = {0x352F, 0x353F, 0, 0x3500};
  t[0x37] = {0x372A, 0x372A, 0x9600, 0x3700};
  t[0x39] = {0x3920, 0x3920, 0x3920, 0x3920};
  for (Byte n = 0; n < 10; ++n)  // F1..F10
    t[0x3B + n] = {Word((0x3B + n) << 8), Word((0x54 + n) << 8), Word((0x5E + n) << 8),
                   Word((0x68 + n) << 8)};
  t[0x47] = {0x4700, 0x4737, 0x7700, 0};
  t[0x48] = {0x4800, 0x4838, 0x8D00, 0};
  t[0x49] = {0x4900, 0x4939, 0x8400, 0};
  t[0x4A] = {0x4A2D, 0x4A2D, 0x8E00, 0x4A00};
  t[0x4B] = {0x4B00, 0x4B34, 0x7300, 0};
  t[0x4C] = {0, 0x4C35, 0x8F00, 0};
  t[0x4D] = {0x4D00, 0x4D36, 0x7400, 0};
  t[0x4E] = {0x4E2B, 0x4E2B, 0x9000, 0x4E00};
  t[0x4F] = {0x4F00, 0x4F31, 0x7500, 0};
  t[0x50] = {0x5000, 0x5032, 0x9100, 0};
  t[0x51] = {0x5100, 0x5133, 0x7600, 0};
  t[0x52] = {0x5200, 0x5230, 0x9200, 0};
  t[0x53] = {0x5300, 0x532E, 0x9300, 0};
  t[0x57] = {0x8500, 0x8700, 0x8900, 0x8B00};  // F11
  t[0x58] = {0x8600, 0x8800, 0x8A00, 0x8C00};  // F12
  return t;
}

constexpr std::array<KeyRow, LastMakeCode + 1> KeyTable = BuildTable();

bool IsLetter(Byte make) {
  return (make >= 0x10 && make <= 0x19) || (make >= 0x1E && make <= 0x26) ||
         (make >= 0x2C && make <= 0x32);
}

// The keys of the numeric pad that Num Lock turns into digits.
bool IsKeypadDigit(Byte make) {
  return make >= KeypadFirst && make <= KeypadLast && make != KeypadMinus && make != KeypadPlus;
}

bool ShiftHeld(const KeyboardState& s) { return s.shift & (LeftShiftDown | RightShiftDown); }

void SetBit(Byte& bits, Byte bit, bool on) { bits = on ? Byte(bits | bit) : Byte(bits & ~bit); }

// Ctrl and Alt in 0040:0017 mean "either side", so they follow both sides' own bits.
void UpdateEitherSide(KeyboardState& s) {
  SetBit(s.shift, CtrlDown, (s.shiftKeys & LeftCtrlDown) || (s.status & RightCtrlDown));
  SetBit(s.shift, AltDown, (s.shiftKeys & LeftAltDown) || (s.status & RightAltDown));
}

// Shift, Ctrl, Alt and SysReq: true when the code was one of them.
bool TrackModifier(KeyboardState& s, Byte make, bool down, bool prefixed) {
  switch (make) {
    case LeftShiftKey: SetBit(s.shift, LeftShiftDown, down); return true;
    case RightShiftKey: SetBit(s.shift, RightShiftDown, down); return true;
    case LeftCtrlKey:
      if (prefixed) SetBit(s.status, RightCtrlDown, down);
      else SetBit(s.shiftKeys, LeftCtrlDown, down);
      UpdateEitherSide(s);
      return true;
    case AltKey:
      if (prefixed) SetBit(s.status, RightAltDown, down);
      else SetBit(s.shiftKeys, LeftAltDown, down);
      UpdateEitherSide(s);
      return true;
    case SysReqKey: SetBit(s.shiftKeys, SysReqDown, down); return true;
    default: return false;
  }
}

// The lock keys toggle at a press, not at the typematic repeats while the key stays down.
bool TrackLock(KeyboardState& s, Byte make, bool down) {
  Byte onBit, keyBit;
  switch (make) {
    case CapsLockKey: onBit = CapsLockOn, keyBit = CapsLockKeyDown; break;
    case NumLockKey: onBit = NumLockOn, keyBit = NumLockKeyDown; break;
    case ScrollLockKey: onBit = ScrollLockOn, keyBit = ScrollLockKeyDown; break;
    default: return false;
  }
  if (down && !(s.shiftKeys & keyBit)) s.shift ^= onBit;
  SetBit(s.shiftKeys, keyBit, down);
  return true;
}

// Insert toggles its mode at a press that acts as Insert: the grey key always, the keypad
// key unless Num Lock or Shift makes it the digit 0; never with Alt.
void TrackInsert(KeyboardState& s, bool prefixed) {
  bool digit = !prefixed && (((s.shift & NumLockOn) != 0) != ShiftHeld(s));
  bool actsAsInsert = !(s.shift & AltDown) && (prefixed || (s.shift & CtrlDown) || !digit);
  if (actsAsInsert && !(s.shiftKeys & InsertKeyDown)) s.shift ^= InsertOn;
  s.shiftKeys |= InsertKeyDown;
}

Word LookUp(const KeyboardState& s, Byte make, bool prefixed) {
  if (make > LastMakeCode) return 0;
  const KeyRow& row = KeyTable[make];
  if (s.shift & AltDown) return row.alt;
  if (s.shift & CtrlDown) return row.ctrl;
  bool shifted = ShiftHeld(s);
  if (IsLetter(make)) shifted = shifted != ((s.shift & CapsLockOn) != 0);
  if (IsKeypadDigit(make)) {
    if (prefixed) return row.plain;  // the grey cursor block ignores Num Lock and Shift
    shifted = shifted != ((s.shift & NumLockOn) != 0);
  }
  return shifted ? row.shifted : row.plain;
}

// E1 1D 45 (E1 9D C5 at release) is the Pause key.
KeyResult TrackPauseSequence(KeyboardState& s, Byte make, bool down) {
  if (make == LeftCtrlKey) return {};  // the sequence goes on
  s.status &= Byte(~LastCodeE1);
  if (make == NumLockKey && down) s.shiftKeys |= PauseActive;
  return {};
}

}  // namespace

KeyResult TranslateScanCode(KeyboardState& s, Byte code) {
  if (code == PrefixE0) {
    s.status |= LastCodeE0;
    return {};
  }
  if (code == PrefixE1) {
    s.status |= LastCodeE1;
    return {};
  }
  bool prefixed = s.status & LastCodeE0;
  s.status &= Byte(~LastCodeE0);
  bool down = !(code & BreakBit);
  Byte make = Byte(code & ~BreakBit);

  if (s.status & LastCodeE1) return TrackPauseSequence(s, make, down);
  // The shift codes an enhanced keyboard wraps around its grey keys carry no shift state.
  if (prefixed && (make == LeftShiftKey || make == RightShiftKey)) return {};
  if (TrackModifier(s, make, down, prefixed)) return {};
  if (make == ScrollLockKey && down && (prefixed || (s.shift & CtrlDown)))
    return {KeyAction::Break, 0x0000};
  if (TrackLock(s, make, down)) return {};
  if (!down) {
    if (make == InsertKey) s.shiftKeys &= Byte(~InsertKeyDown);
    return {};
  }
  if (s.shiftKeys & PauseActive) {  // the first key pressed ends the pause and is used up
    s.shiftKeys &= Byte(~PauseActive);
    return {};
  }
  if (prefixed && make == KeypadStarKey) return {KeyAction::PrintScreen, 0};
  if (make == InsertKey) TrackInsert(s, prefixed);
  Word key = LookUp(s, make, prefixed);
  if (key == 0) return {};
  return {KeyAction::StoreKey, key};
}

}  // namespace pc
