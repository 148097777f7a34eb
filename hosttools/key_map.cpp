/*
 * Translates between characters, key names and scan codes, and builds the byte sequences of key
 * presses. Two constant tables carry the data: one lists the characters of keys with consecutive
 * make codes, the other the names of keys. The lookups walk these tables and keep no state. The
 * append functions add to the caller's vector, so several presses can be strung together in one
 * buffer.
 */
#include "hosttools/key_map.h"

#include <array>
#include <cctype>
#include <string>

namespace hosttools {
namespace {

// Scan codes of the main block, row by row, with the character each key types unshifted
// and shifted.
struct KeyRow {
  // The key at index i of both strings has make code firstMake + i, so the two strings must stay
  // in step and equally long.
  Byte firstMake;
  const char* plain;
  const char* shifted;
};
constexpr KeyRow Rows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

struct NamedKey {
  const char* name;
  Key key;
};
constexpr NamedKey Names[] = {
    {"Esc", keys::Esc},        {"Enter", keys::Enter},           {"Tab", keys::Tab},
    {"BS", keys::Backspace},   {"Space", keys::Space},           {"Up", keys::Up},
    {"Down", keys::Down},      {"Left", keys::Left},             {"Right", keys::Right},
    {"Home", keys::Home},      {"End", keys::End},               {"PgUp", keys::PageUp},
    {"PgDn", keys::PageDown},  {"Ins", keys::Insert},            {"Del", keys::Delete},
    {"ScrollLock", keys::ScrollLock}, {"NumLock", keys::NumLock}, {"CapsLock", keys::CapsLock},
    {"Shift", keys::LeftShift}, {"RShift", keys::RightShift},    {"Ctrl", keys::LeftCtrl},
    {"RCtrl", keys::RightCtrl}, {"Alt", keys::LeftAlt},
};

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

// F1 to F10 follow one another from 3Bh, but F11 starts anew at 57h: n = 10 gives 44h, n = 12
// gives 58h. The range of n is not checked here.
Key keys::Function(int n) { return Key{Byte(n <= 10 ? 0x3A + n : 0x57 + (n - 11))}; }

Key ModifierKey(Modifier m) {
  switch (m) {
    case ModLeftShift: return keys::LeftShift;
    case ModRightShift: return keys::RightShift;
    case ModLeftCtrl: return keys::LeftCtrl;
    case ModRightCtrl: return keys::RightCtrl;
    case ModLeftAlt: return keys::LeftAlt;
  }
  // A combination of bits matches no case and ends up here, so callers pass one bit at a time.
  return keys::LeftShift;
}

std::optional<CharKey> KeyForChar(char c) {
  if (c == ' ') return CharKey{keys::Space, false};
  for (const KeyRow& row : Rows) {
    std::string_view plain(row.plain), shifted(row.shifted);
    if (auto i = plain.find(c); i != std::string_view::npos) return CharKey{Key{Byte(row.firstMake + i)}, false};
    // 'A' is at index 0 of the shifted row that starts at 1Eh, so it becomes make code 1Eh with
    // Shift.
    if (auto i = shifted.find(c); i != std::string_view::npos) return CharKey{Key{Byte(row.firstMake + i)}, true};
  }
  return std::nullopt;
}

char UnshiftedChar(Key key) {
  // An extended key can share its make code with a character key: E0h 35h would otherwise come out
  // as '/'.
  if (key.extended) return 0;
  if (key == keys::Space) return ' ';
  for (const KeyRow& row : Rows) {
    std::string_view plain(row.plain);
    if (key.make >= row.firstMake && key.make < row.firstMake + plain.size()) return plain[key.make - row.firstMake];
  }
  return 0;
}

std::optional<Key> KeyForName(std::string_view name) {
  for (const NamedKey& named : Names)
    if (SameName(name, named.name)) return named.key;
  if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
    int n = 0;
    for (char c : name.substr(1)) {
      // Giving up once n exceeds 12 keeps a long run of digits from overflowing n.
      if (!std::isdigit(static_cast<unsigned char>(c)) || n > 12) return std::nullopt;
      n = n * 10 + (c - '0');
    }
    // A leading zero is refused: F1 is a name, F01 is not.
    if (name[1] != '0' && n >= 1 && n <= 12) return keys::Function(n);
  }
  return std::nullopt;
}

void AppendMake(std::vector<Byte>& codes, Key key) {
  if (key.extended) codes.push_back(ExtendedPrefix);
  codes.push_back(key.make);
}

void AppendBreak(std::vector<Byte>& codes, Key key) {
  if (key.extended) codes.push_back(ExtendedPrefix);
  codes.push_back(Byte(key.make | BreakBit));
}

// Left Ctrl, left Alt and Delete give 1D 38 E0 53 E0 D3 B8 9D.
void AppendStroke(std::vector<Byte>& codes, Key key, unsigned modifiers) {
  constexpr std::array<Modifier, 5> order{ModLeftShift, ModRightShift, ModLeftCtrl, ModRightCtrl, ModLeftAlt};
  for (Modifier m : order)
    if (modifiers & m) AppendMake(codes, ModifierKey(m));
  AppendMake(codes, key);
  AppendBreak(codes, key);
  for (auto m = order.rbegin(); m != order.rend(); ++m)
    if (modifiers & *m) AppendBreak(codes, ModifierKey(*m));
}

}  // namespace hosttools
