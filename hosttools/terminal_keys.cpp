/*
 * Turns the bytes a terminal sends into events: PC scan codes, status texts, commands and replies
 * to queries. Bytes gather in a buffer until a whole character or escape sequence is there, which
 * is then cut off and decoded by its form. Without kitty mode a key becomes a complete stroke at
 * once; in kitty mode presses and releases pass through singly, and the held modifiers are
 * tracked. On both paths Ctrl-] sets a prefix that makes the next key a substitute. This state
 * carries over between calls, so the bytes must arrive in order.
 */
#include "hosttools/terminal_keys.h"

#include <algorithm>

namespace hosttools {
namespace {

constexpr char Esc = 0x1B;
constexpr char SubstitutePrefix = 0x1D;  // Ctrl-]
constexpr std::size_t MaxSequence = 64;  // longer without an end is noise

// Modifier bits of xterm and kitty parameters (the parameter is 1 + these).
constexpr unsigned TermShift = 1, TermAlt = 2, TermCtrl = 4;

// The two sides number their bits differently: 2 is Alt to the terminal but right Shift in
// Modifier. The terminal's bits do not tell left from right, so the left keys are used. Bits above
// Ctrl are ignored.
unsigned PcModifiers(unsigned termModifiers) {
  unsigned mods = 0;
  if (termModifiers & TermShift) mods |= ModLeftShift;
  if (termModifiers & TermCtrl) mods |= ModLeftCtrl;
  if (termModifiers & TermAlt) mods |= ModLeftAlt;
  return mods;
}

bool IsModifierKey(Key key) {
  return key == keys::LeftShift || key == keys::RightShift || key == keys::LeftCtrl || key == keys::RightCtrl ||
         key == keys::LeftAlt || key == Key{0x38, true};
}

// The modifier bit a modifier key holds down (right Alt counts as Alt).
unsigned ModifierBit(Key key) {
  // Meant for keys that pass IsModifierKey; any other key would come out as Alt.
  if (key == keys::LeftShift) return ModLeftShift;
  if (key == keys::RightShift) return ModRightShift;
  if (key == keys::LeftCtrl) return ModLeftCtrl;
  if (key == keys::RightCtrl) return ModRightCtrl;
  return ModLeftAlt;
}

// Keys of the functional CSI forms: "CSI n ~" and "CSI 1 ; m X".
std::optional<Key> TildeKey(unsigned n) {
  switch (n) {
    case 1: case 7: return keys::Home;
    case 2: return keys::Insert;
    case 3: return keys::Delete;
    case 4: case 8: return keys::End;
    case 5: return keys::PageUp;
    case 6: return keys::PageDown;
    // The numbers skip 16 and 22, hence the three offsets: 15 gives F5, 17 gives F6, 21 gives F10
    // and 23 gives F11.
    case 11: case 12: case 13: case 14: case 15: return keys::Function(int(n) - 10);
    case 17: case 18: case 19: case 20: case 21: return keys::Function(int(n) - 11);
    case 23: case 24: return keys::Function(int(n) - 12);
  }
  return std::nullopt;
}

// Serves both the three-byte form Esc O X and the CSI forms that end in a letter.
std::optional<Key> LetterKey(char final) {
  switch (final) {
    case 'A': return keys::Up;
    case 'B': return keys::Down;
    case 'C': return keys::Right;
    case 'D': return keys::Left;
    case 'H': return keys::Home;
    case 'F': return keys::End;
    case 'E': return Key{0x4C};  // keypad 5
    case 'P': return keys::Function(1);
    case 'Q': return keys::Function(2);
    case 'R': return keys::Function(3);
    case 'S': return keys::Function(4);
  }
  return std::nullopt;
}

// Kitty's code points for keys without a character.
std::optional<Key> KittyFunctionalKey(unsigned code) {
  // Keypad 0..9, then . / * - + Enter = separator, then the keypad's cursor block.
  static constexpr Byte KeypadKeys[] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x53};
  static constexpr Byte KeypadCursor[] = {0x4B, 0x4D, 0x48, 0x50, 0x49, 0x51, 0x47, 0x4F, 0x52, 0x53, 0x4C};
  switch (code) {
    case 27: return keys::Esc;
    case 13: return keys::Enter;
    case 9: return keys::Tab;
    case 8: case 127: return keys::Backspace;
    case 57358: return keys::CapsLock;
    case 57359: return keys::ScrollLock;
    case 57360: return keys::NumLock;
    case 57410: return Key{0x35, true};  // keypad /
    case 57411: return Key{0x37};        // keypad *
    case 57412: return Key{0x4A};        // keypad -
    case 57413: return Key{0x4E};        // keypad +
    case 57414: return Key{0x1C, true};  // keypad Enter
    case 57441: return keys::LeftShift;
    case 57442: return keys::LeftCtrl;
    case 57443: return keys::LeftAlt;
    case 57447: return keys::RightShift;
    case 57448: return keys::RightCtrl;
    case 57449: return Key{0x38, true};  // right Alt
  }
  // Each table has one entry for each code of its range: 57409 - 57399 = 10 is the last index of
  // eleven. The keys are built without the extended flag, which sets them apart from the grey keys
  // with the same make codes.
  if (code >= 57399 && code <= 57409) return Key{KeypadKeys[code - 57399]};
  if (code >= 57417 && code <= 57427) return Key{KeypadCursor[code - 57417]};
  return std::nullopt;
}

// "a:b;c" into numbers, fields by ';' and their parts by ':' (absent parts are 0).
struct Params {
  unsigned value[4][3] = {};
  int fields = 0;
};
// "1;5:3" gives value[0][0] = 1, value[1][0] = 5, value[1][1] = 3 and fields = 2. Fields after the
// fourth and parts after the third are skipped, so the array is not overrun.
Params ParseParams(std::string_view text) {
  Params p;
  p.fields = text.empty() ? 0 : 1;
  int field = 0, part = 0;
  for (char c : text) {
    if (c == ';') {
      if (++field < 4) p.fields = field + 1;
      part = 0;
    } else if (c == ':') {
      ++part;
    } else if (c >= '0' && c <= '9' && field < 4 && part < 3) {
      unsigned& v = p.value[field][part];
      // The cap keeps v below 10,000,000 however many digits arrive.
      if (v < 1000000) v = v * 10 + unsigned(c - '0');
    }
  }
  return p;
}

void AddCodes(std::vector<TerminalEvent>& events, std::vector<Byte> codes) {
  // Without codes no event is added.
  if (codes.empty()) return;
  TerminalEvent& event = events.emplace_back();
  event.codes = std::move(codes);
}

void AddText(std::vector<TerminalEvent>& events, TerminalEvent::Kind kind, std::string text) {
  TerminalEvent& event = events.emplace_back();
  event.kind = kind;
  event.text = std::move(text);
}

}  // namespace

const char* SubstituteHelp() { return "Ctrl-] and one key: ? lists them, q ends the program"; }

const std::vector<std::string>& SubstituteHelpLines() {
  // Static, so that the returned reference stays valid. The keys listed must be kept in step with
  // the cases in Substitute.
  static const std::vector<std::string> lines = {
      "Ctrl-] and then one key:",
      "  s  Scroll Lock                   n  Num Lock",
      "  c  Caps Lock                     e  Shift+Esc",
      "  r  right Ctrl with the next key  i  Insert held down / let go",
      "  l  a lone left Shift             L  a lone right Shift",
      "  p  printer out of paper / in     x  printer off line / on line",
      "  v  view the top / the bottom of the PC's screen (a small terminal)",
      "  ]  Ctrl-] for the program        q  end the program (exit code 130)",
      "  ?  this help",
  };
  return lines;
}

void TerminalKeyDecoder::Feed(std::string_view bytes, std::vector<TerminalEvent>& events) {
  pending_.append(bytes);
  while (!pending_.empty()) {
    std::size_t length = CompleteLength(false);
    // The sequence is still incomplete; its bytes stay in pending_ for the next Feed or a Flush.
    if (length == 0) return;
    // Copied out before the erase, because Decode works on a view of these bytes.
    std::string sequence = pending_.substr(0, length);
    pending_.erase(0, length);
    Decode(sequence, events);
  }
}

// Decodes what is left as it stands. A lone Esc byte becomes the Esc key here, whereas Feed keeps
// waiting, since it may begin a sequence.
void TerminalKeyDecoder::Flush(std::vector<TerminalEvent>& events) {
  while (!pending_.empty()) {
    // When flushing, the length is at least 1 for a buffer that is not empty; the loop depends on
    // that to end.
    std::size_t length = CompleteLength(true);
    std::string sequence = pending_.substr(0, length);
    pending_.erase(0, length);
    Decode(sequence, events);
  }
}

// Measures the first sequence in pending_, which must not be empty; 0 asks for more bytes.
std::size_t TerminalKeyDecoder::CompleteLength(bool flushing) const {
  std::size_t size = pending_.size();
  auto lead = static_cast<unsigned char>(pending_[0]);
  if (lead != Esc) {
    // The lead byte tells the UTF-8 length: C3h announces two bytes. A stray continuation byte
    // counts as one, so that decoding moves on.
    std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (size >= length) return length;
    return flushing ? size : 0;
  }
  if (size == 1) return flushing ? 1 : 0;
  if (pending_[1] == Esc) return 1;  // the first was the Esc key
  if (pending_[1] == '[') {
    for (std::size_t i = 2; i < size && i < MaxSequence; ++i) {
      auto c = static_cast<unsigned char>(pending_[i]);
      // The first byte from 40h to 7Eh ends the sequence: in Esc [ 1 ; 5 A it is the A at index 5,
      // so the length is 6.
      if (c >= 0x40 && c <= 0x7E) return i + 1;
    }
    // With no end byte in sight, up to 64 bytes are cut off as one piece, which DecodeCsi then
    // drops.
    return flushing || size >= MaxSequence ? std::min(size, MaxSequence) : 0;
  }
  if (pending_[1] == 'O') {
    if (size >= 3) return 3;
    return flushing ? 2 : 0;
  }
  // Esc and one more byte is how a terminal sends a key with Alt.
  return 2;
}

void TerminalKeyDecoder::Decode(std::string_view sequence, std::vector<TerminalEvent>& events) {
  auto first = static_cast<unsigned char>(sequence[0]);
  if (first != Esc) {
    if (first < 0x80) return DecodeCharacter(first, 0, events);
    return AddText(events, TerminalEvent::Kind::Status, "only the characters of a US keyboard reach the PC");
  }
  if (sequence.size() == 1) return Stroke(keys::Esc, 0, events);
  if (sequence[1] == '[') return DecodeCsi(sequence.substr(2), events);
  // A flushed Esc O has only two bytes, so it passes this test by and is typed below as Alt with a
  // capital O.
  if (sequence[1] == 'O' && sequence.size() == 3) {
    if (auto key = LetterKey(sequence[2])) Stroke(*key, 0, events);
    return;
  }
  auto second = static_cast<unsigned char>(sequence[1]);
  if (second < 0x80) return DecodeCharacter(second, ModLeftAlt, events);
}

void TerminalKeyDecoder::DecodeCharacter(Byte c, unsigned modifiers, std::vector<TerminalEvent>& events) {
  // A second Ctrl-] is handed on as ']', the substitute that sends Ctrl-] to the program.
  if (prefix_) return Substitute(char(c == SubstitutePrefix ? ']' : c), events);
  if (c == SubstitutePrefix) {
    prefix_ = true;
    return AddText(events, TerminalEvent::Kind::Status, SubstituteHelp());
  }
  switch (c) {
    case '\r': return Stroke(keys::Enter, modifiers, events);
    case '\t': return Stroke(keys::Tab, modifiers, events);
    case 0x08: case 0x7F: return Stroke(keys::Backspace, modifiers, events);
    case 0x00: return Stroke(KeyForChar('2')->key, modifiers | ModLeftCtrl, events);
    case 0x1C: return Stroke(KeyForChar('\\')->key, modifiers | ModLeftCtrl, events);
    case 0x1E: return Stroke(KeyForChar('6')->key, modifiers | ModLeftCtrl, events);
    case 0x1F: return Stroke(KeyForChar('-')->key, modifiers | ModLeftCtrl, events);
  }
  // 03h + 60h = 63h is 'c', so the byte is typed as Ctrl+C. Every code that gets this far maps to
  // a character with a key, which the dereference relies on.
  if (c < 0x20) return Stroke(KeyForChar(char(c + 0x60))->key, modifiers | ModLeftCtrl, events);
  std::optional<CharKey> typed = KeyForChar(char(c));
  if (typed) Stroke(typed->key, modifiers | (typed->shift ? unsigned(ModLeftShift) : 0u), events);
}

void TerminalKeyDecoder::DecodeCsi(std::string_view body, std::vector<TerminalEvent>& events) {
  if (body.empty()) return;
  char final = body.back();
  if (final < 0x40 || final > 0x7E) return;  // torn: dropped
  std::string_view params = body.substr(0, body.size() - 1);
  // A private marker means a reply and not a key: "?1u" yields the text "1" as KittyFlags. Replies
  // other than the two below are dropped.
  if (!params.empty() && (params[0] == '?' || params[0] == '<' || params[0] == '>' || params[0] == '=')) {
    if (params[0] == '?' && final == 'u') AddText(events, TerminalEvent::Kind::KittyFlags, std::string(params.substr(1)));
    if (params[0] == '?' && final == 'c') AddText(events, TerminalEvent::Kind::DeviceAttributes, std::string(params.substr(1)));
    return;
  }
  Params p = ParseParams(params);
  // The parameter is 1 plus the modifier bits, and the part after its colon is the event type, 1
  // if absent. "1;5:3A" gives modifiers 4 (Ctrl) and type 3, a release of Up.
  unsigned modifiers = p.fields >= 2 && p.value[1][0] > 0 ? p.value[1][0] - 1 : 0;
  int eventType = p.fields >= 2 && p.value[1][1] > 0 ? int(p.value[1][1]) : 1;
  if (final == 'u') return DecodeKitty(p.value[0][0], modifiers, eventType, events);
  if (final == '~') {
    // xterm's modifyOtherKeys form: CSI 27 ; modifiers ; code ~
    if (p.value[0][0] == 27 && p.fields == 3) return DecodeKitty(p.value[2][0], modifiers, 1, events);
    if (auto key = TildeKey(p.value[0][0])) KeyEvent(*key, modifiers, eventType, 0, events);
    return;
  }
  // CSI Z stands for Shift+Tab even without a modifier parameter, so Shift is added here.
  if (final == 'Z') return KeyEvent(keys::Tab, modifiers | TermShift, eventType, 0, events);
  // F3 comes as a bare R or with 1 as its first parameter, while a cursor report starts with the
  // row: "24;80R" is dropped because of its 24.
  if (final == 'R' && p.fields >= 1 && p.value[0][0] != 1) return;  // a cursor report, not F3
  if (auto key = LetterKey(final)) KeyEvent(*key, modifiers, eventType, 0, events);
}

void TerminalKeyDecoder::DecodeKitty(unsigned code, unsigned modifiers, int eventType,
                                     std::vector<TerminalEvent>& events) {
  // Asked first, because the next line would drop 127 and the codes below 20h, Backspace and Enter
  // among them.
  if (auto key = KittyFunctionalKey(code)) return KeyEvent(*key, modifiers, eventType, char(code < 0x80 ? code : 0), events);
  if (code < 0x20 || code >= 0x7F) return;
  std::optional<CharKey> typed = KeyForChar(char(code));
  if (!typed) return;
  // A code that is itself a shifted character, such as 'A', brings its Shift along even if the
  // modifiers do not name it.
  KeyEvent(typed->key, modifiers | (typed->shift ? TermShift : 0), eventType, char(code), events);
}

void TerminalKeyDecoder::Stroke(Key key, unsigned modifiers, std::vector<TerminalEvent>& events) {
  // Characters go to Substitute before they get here, so a key that arrives with the prefix set,
  // such as an arrow key, has no substitute. It ends the prefix and is not sent.
  if (prefix_) {
    prefix_ = false;
    return AddText(events, TerminalEvent::Kind::Status, "no substitute there; Ctrl-] ? lists them");
  }
  std::vector<Byte> codes;
  AppendStroke(codes, key, modifiers | nextModifiers_);
  nextModifiers_ = 0;
  AddCodes(events, std::move(codes));
}

void TerminalKeyDecoder::KeyEvent(Key key, unsigned termModifiers, int eventType, char typed,
                                  std::vector<TerminalEvent>& events) {
  constexpr int Repeat = 2, Release = 3;
  unsigned wanted = PcModifiers(termModifiers);
  if (!kitty_) {
    // Stroke sends the break code together with the press, so a release has nothing left to do.
    if (eventType == Release) return;
    if (prefix_ && typed) return DecodeCharacter(Byte(typed), 0, events);
    return Stroke(key, wanted, events);
  }
  // A key taken as Ctrl-] or as a substitute was not sent to the PC. Its repeats and its release
  // are dropped too, or the PC would see a key come up that never went down.
  if (auto swallowed = std::find(swallowed_.begin(), swallowed_.end(), key); swallowed != swallowed_.end()) {
    if (eventType == Release) swallowed_.erase(swallowed);
    return;
  }
  std::vector<Byte> codes;
  // Modifier keys return before the prefix is looked at, so letting go of Ctrl after Ctrl-] does
  // not use up the prefix.
  if (IsModifierKey(key)) {
    if (eventType == Release) {
      heldModifiers_ &= ~ModifierBit(key);
      AppendBreak(codes, key);
    } else {
      heldModifiers_ |= ModifierBit(key);
      AppendMake(codes, key);
    }
    return AddCodes(events, std::move(codes));
  }
  if (eventType == Release) {
    AppendBreak(codes, key);
    return AddCodes(events, std::move(codes));
  }
  bool ctrl = wanted & ModLeftCtrl;
  if (eventType != Repeat && (prefix_ || (ctrl && typed == ']'))) {
    swallowed_.push_back(key);
    if (prefix_) return Substitute(typed, events);
    prefix_ = true;
    return AddText(events, TerminalEvent::Kind::Status, SubstituteHelp());
  }
  // A modifier the terminal reports but whose key the PC has not seen go down is pressed
  // around this key only.
  unsigned missing = 0;
  // A held right Shift or right Ctrl also satisfies the terminal's bit, which does not tell the
  // sides apart.
  if ((wanted & ModLeftShift) && !(heldModifiers_ & (ModLeftShift | ModRightShift))) missing |= ModLeftShift;
  if (ctrl && !(heldModifiers_ & (ModLeftCtrl | ModRightCtrl))) missing |= ModLeftCtrl;
  if ((wanted & ModLeftAlt) && !(heldModifiers_ & ModLeftAlt)) missing |= ModLeftAlt;
  missing |= nextModifiers_;
  nextModifiers_ = 0;
  // A repeat sends only the key's make code, even when a modifier is missing.
  if (eventType == Repeat || missing == 0) {
    AppendMake(codes, key);
  } else {
    // "99;5u" with no Ctrl key seen going down gives 1D 2E 9D; the break code AE follows with the
    // release event.
    for (unsigned bit = 1; bit <= ModLeftAlt; bit <<= 1)
      if (missing & bit) AppendMake(codes, ModifierKey(Modifier(bit)));
    AppendMake(codes, key);
    // bit is unsigned and turns from 1 to 0, which ends the loop.
    for (unsigned bit = ModLeftAlt; bit >= 1; bit >>= 1)
      if (missing & bit) AppendBreak(codes, ModifierKey(Modifier(bit)));
  }
  AddCodes(events, std::move(codes));
}

void TerminalKeyDecoder::Substitute(char c, std::vector<TerminalEvent>& events) {
  // Cleared first, so that any key ends the prefix, even one without a substitute.
  prefix_ = false;
  std::vector<Byte> codes;
  auto tap = [&](Key key) {
    AppendMake(codes, key);
    AppendBreak(codes, key);
  };
  switch (c) {
    case 's': tap(keys::ScrollLock); break;
    case 'n': tap(keys::NumLock); break;
    case 'c': tap(keys::CapsLock); break;
    case 'l': tap(keys::LeftShift); break;
    case 'L': tap(keys::RightShift); break;
    case 'e': AppendStroke(codes, keys::Esc, ModLeftShift); break;
    // Sends 1D 1B 9B 9D.
    case ']': AppendStroke(codes, KeyForChar(']')->key, ModLeftCtrl); break;
    case 'i':
      insertHeld_ = !insertHeld_;
      // Half a stroke each time: the make code on one call, the break code on the next.
      // insertHeld_ remembers which is due.
      if (insertHeld_) AppendMake(codes, keys::Insert); else AppendBreak(codes, keys::Insert);
      AddText(events, TerminalEvent::Kind::Status, insertHeld_ ? "Insert held down (Ctrl-] i releases it)" : "Insert released");
      break;
    case 'r':
      // Nothing is sent yet: the bit waits in nextModifiers_ until Stroke or KeyEvent takes it for
      // a key and clears it.
      nextModifiers_ |= ModRightCtrl;
      return AddText(events, TerminalEvent::Kind::Status, "right Ctrl goes with the next key");
    // The switches toggle from the printer's state as it is, which the option or a script
    // may have set.
    case 'p':
      return AddText(events, TerminalEvent::Kind::Command, SwitchOn(paperOut_) ? "paper-in" : "paper-out");
    case 'x':
      return AddText(events, TerminalEvent::Kind::Command, SwitchOn(printerError_) ? "printer-ok" : "printer-error");
    case 'v': return AddText(events, TerminalEvent::Kind::View, "");
    case 'q': return AddText(events, TerminalEvent::Kind::Quit, "");
    case '?': case 'h': return AddText(events, TerminalEvent::Kind::Help, "");
    default:
      return AddText(events, TerminalEvent::Kind::Status, "no substitute there; Ctrl-] ? lists them");
  }
  // Reached by the cases that break, which are those with scan codes to send.
  AddCodes(events, std::move(codes));
}

}  // namespace hosttools
