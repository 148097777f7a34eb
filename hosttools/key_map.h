// The US keyboard in scan code set 1: which key types a character, the keys named in key
// scripts and by the terminal front-end, and the codes a stroke of a key sends.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <cstdint>

namespace hosttools {

using Byte = std::uint8_t;

inline constexpr Byte ExtendedPrefix = 0xE0;
inline constexpr Byte BreakBit = 0x80;

struct Key {
  Byte make = 0;
  bool extended = false;  // sent with an E0h prefix (grey keys, right Ctrl)
  friend bool operator==(const Key&, const Key&) = default;
};

namespace keys {
inline constexpr Key Esc{0x01}, Backspace{0x0E}, Tab{0x0F}, Enter{0x1C}, Space{0x39};
inline constexpr Key LeftShift{0x2A}, RightShift{0x36}, LeftCtrl{0x1D}, RightCtrl{0x1D, true},
    LeftAlt{0x38};
inline constexpr Key CapsLock{0x3A}, NumLock{0x45}, ScrollLock{0x46};
inline constexpr Key Home{0x47, true}, Up{0x48, true}, PageUp{0x49, true}, Left{0x4B, true},
    Right{0x4D, true}, End{0x4F, true}, Down{0x50, true}, PageDown{0x51, true},
    Insert{0x52, true}, Delete{0x53, true};
// F1..F12 (n from 1).
Key Function(int n);
}  // namespace keys

// Modifier keys held around a stroke, as bits.
enum Modifier : unsigned {
  ModLeftShift = 1,
  ModRightShift = 2,
  ModLeftCtrl = 4,
  ModRightCtrl = 8,
  ModLeftAlt = 16,
};
Key ModifierKey(Modifier m);

// The key that types c on a US keyboard (printable ASCII only) and whether it takes Shift.
struct CharKey {
  Key key;
  bool shift = false;
};
std::optional<CharKey> KeyForChar(char c);
// The character a key types without Shift (0 when it types none).
char UnshiftedChar(Key key);

// A key by its name in scripts (Esc, Enter, F1, PgUp, ScrollLock, the modifier keys
// Shift, RShift, Ctrl, RCtrl, Alt ...); names compare without regard to case.
std::optional<Key> KeyForName(std::string_view name);

void AppendMake(std::vector<Byte>& codes, Key key);
void AppendBreak(std::vector<Byte>& codes, Key key);
// One stroke: the modifiers go down (in bit order), the key goes down and up, the
// modifiers come up in reverse order.
void AppendStroke(std::vector<Byte>& codes, Key key, unsigned modifiers);

}  // namespace hosttools
