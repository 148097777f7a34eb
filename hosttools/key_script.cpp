/*
 * Turns the text of a key script into actions: scan codes to send, waits, dumps and device
 * commands. One parser class serves three uses: parsing the whole script, only checking it, and
 * drawing one action at a time. It moves through the text in steps, each taking one character or
 * one <tag>, and every action passes through a single function that decides where it is stored.
 * The first fault stops the parser for good. Keys held by the script are remembered, so that a
 * second hold or a stray release is refused.
 */
#include "hosttools/key_script.h"

#include <algorithm>
#include <cctype>

#include "hosttools/key_map.h"

namespace hosttools {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct ModifierPrefix {
  const char* text;
  Modifier modifier;
};
// Longer prefixes first, so that "RS-" is not read as "R" followed by "S-".
constexpr ModifierPrefix Prefixes[] = {
    {"rs-", ModRightShift}, {"rc-", ModRightCtrl}, {"s-", ModLeftShift},
    {"c-", ModLeftCtrl},    {"a-", ModLeftAlt},
};

// A printable byte is shown in quotes, any other in hex: 7 becomes "byte 07h".
std::string Quoted(char c) {
  char hex[8];
  const char* digits = "0123456789ABCDEF";
  auto b = static_cast<unsigned char>(c);
  if (b >= 0x20 && b < 0x7F) return std::string("'") + c + "'";
  hex[0] = digits[b >> 4];
  hex[1] = digits[b & 15];
  hex[2] = 'h';
  hex[3] = 0;
  return std::string("byte ") + hex;
}

}  // namespace

// Keep: every action in result_.actions; Check: only the first dump there; Stream: each
// action in scratch_, one step at a time.
class KeyScriptParser {
 public:
  enum class Mode { Keep, Check, Stream };
  KeyScriptParser(std::string_view script, IsScriptCommand isCommand, Mode mode)
      : text_(script), isCommand_(std::move(isCommand)), mode_(mode) {}

  ParsedKeyScript Run() {
    while (pos_ < text_.size() && !result_.error) Step();
    // A fault discards the actions parsed before it, so the caller does not get half a script.
    if (result_.error) result_.actions.clear();
    // The result is moved out, so a parser can run only once.
    return std::move(result_);
  }

  // Stream: the next action, or nullopt at the end or at a fault (then error() says it).
  std::optional<ScriptAction> Next() {
    // Line ends yield no action, so one call may take several steps before Add sets this flag.
    produced_ = false;
    while (!produced_ && pos_ < text_.size() && !result_.error) Step();
    if (!produced_ || result_.error) return std::nullopt;
    // Moving from scratch_ does no harm, because Add puts a fresh action there before it is filled
    // again.
    return std::move(scratch_);
  }
  const std::optional<KeyScriptError>& Error() const { return result_.error; }

 private:
  void Step() {
    char c = text_[pos_];
    if (c == '<') {
      Tag();
    } else if (c == '\n' || c == '\r') {
      Advance(1);
    } else {
      PlainCharacter(c);
    }
  }

  // Moves pos_ and keeps line_ and column_ in step with it; count must not reach past the end of
  // the text. UTF-8 continuation bytes (10xxxxxx) are not counted, so a two-byte character moves
  // the column by one.
  void Advance(std::size_t count) {
    for (std::size_t end = pos_ + count; pos_ < end; ++pos_) {
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        column_ = 1;
      } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        ++column_;
      }
    }
  }

  // The first fault wins; a later one does not replace it.
  void Fail(int line, int column, std::string message) {
    if (!result_.error) result_.error = KeyScriptError{line, column, std::move(message)};
  }

  // Without keeping, every action but the first dump is built in one scratch place.
  ScriptAction& Add(ScriptAction::Kind kind, int line, int column) {
    // In Check mode result_.actions stays empty until the first dump, so its being empty tells
    // that dump from later ones.
    bool firstDump = mode_ == Mode::Check && kind == ScriptAction::Kind::Dump && result_.actions.empty();
    produced_ = true;
    // The reference is good only until the next Add, which may reallocate the vector or overwrite
    // scratch_.
    ScriptAction& action = mode_ == Mode::Keep || firstDump ? result_.actions.emplace_back() : (scratch_ = ScriptAction{});
    action.kind = kind;
    action.line = line;
    action.column = column;
    return action;
  }

  void PlainCharacter(char c) {
    int line = line_, column = column_;
    // KeyForChar knows no tab, so it is mapped here.
    std::optional<CharKey> key = c == '\t' ? CharKey{keys::Tab, false} : KeyForChar(c);
    if (!key) {
      auto b = static_cast<unsigned char>(c);
      Fail(line, column,
           b >= 0x80 ? "only the characters of a US keyboard can be typed (found a non-ASCII character)"
                     : Quoted(c) + " cannot be typed as it is; write the key's name, as in <Enter>");
      return;
    }
    AddStroke(key->key, key->shift ? unsigned(ModLeftShift) : 0u, line, column);
    Advance(1);
  }

  void TypeCharacter(char c, int line, int column) {
    // The dereference relies on the caller passing a character that the US layout has, such as
    // '<'.
    CharKey key = *KeyForChar(c);
    AddStroke(key.key, key.shift ? unsigned(ModLeftShift) : 0u, line, column);
  }

  void AddStroke(Key key, unsigned modifiers, int line, int column) {
    AppendStroke(Add(ScriptAction::Kind::Key, line, column).codes, key, modifiers);
  }

  void Tag() {
    int line = line_, column = column_;
    // Looking for the line end as well keeps a forgotten '>' from swallowing the following lines
    // up to the next tag.
    std::size_t close = text_.find_first_of(">\n", pos_ + 1);
    if (close == std::string_view::npos || text_[close] != '>') {
      Fail(line, column, "'<' without a closing '>' on its line (write <lt> for a '<' to type)");
      return;
    }
    std::string_view body = text_.substr(pos_ + 1, close - pos_ - 1);
    Advance(1);  // the '<': faults inside the tag point at its first character
    TagBody(body, line, column);
    // close is an index into the whole text, so close + 1 - pos_ covers the rest of the tag with
    // its '>'.
    if (!result_.error) Advance(close + 1 - pos_);
  }

  // The order of the tests decides what a name means: the built-in words come before device
  // commands, and commands before keys. The lower-case copy is only for matching. The body itself
  // is passed on in its own case, since <a> and <A> are different strokes.
  void TagBody(std::string_view body, int line, int column) {
    std::string lower = Lower(body);
    if (body.empty()) return Fail(line, column, "empty <>");
    if (lower == "lt") return TypeCharacter('<', line, column);
    if (lower == "dump") {
      Add(ScriptAction::Kind::Dump, line, column);
      return;
    }
    if (lower.starts_with("wait ")) return Wait(body.substr(5), line, column);
    if (lower.starts_with("hold ")) return HoldOrRelease(body.substr(5), true, line, column);
    if (lower.starts_with("release ")) return HoldOrRelease(body.substr(8), false, line, column);
    // Calling an empty std::function would throw, so it is tested first.
    if (isCommand_ && isCommand_(body)) {
      Add(ScriptAction::Kind::Command, line, column).command = std::string(body);
      return;
    }
    Stroke(body, line, column);
  }

  void Wait(std::string_view amount, int line, int column) {
    std::size_t digits = 0;
    while (digits < amount.size() && std::isdigit(static_cast<unsigned char>(amount[digits]))) ++digits;
    std::string_view unit = amount.substr(digits);
    // Scale 0 marks an unknown unit. The unit keeps its case, so "MS" is refused.
    unsigned scale = unit == "ms" ? 1 : unit == "s" ? 1000 : 0;
    if (digits == 0 || scale == 0)
      return Fail(line, column, "a wait is a whole number of ms or s, as in <wait 300ms> or <wait 2s>");
    unsigned long long ms = 0;
    // The loop stops once the value passes the limit, so a long number cannot overflow: ms is at
    // most 864,000,009 here, and that times 1000 still fits. "2s" gives 2 * 1000 = 2000.
    for (std::size_t i = 0; i < digits && ms <= MaxScriptWaitMs; ++i) ms = ms * 10 + unsigned(amount[i] - '0');
    ms *= scale;
    if (ms > MaxScriptWaitMs) return Fail(line, column, "a wait may be one day at most");
    Add(ScriptAction::Kind::Wait, line, column).waitMs = unsigned(ms);
  }

  // A key alone (no modifiers): a named key or one character.
  std::optional<Key> SingleKey(std::string_view name) {
    if (auto named = KeyForName(name)) return named;
    if (name.size() == 1) {
      // The Shift a character would need is dropped, so <hold A> and <hold a> press the same key.
      if (auto typed = KeyForChar(name[0])) return typed->key;
    }
    return std::nullopt;
  }

  void HoldOrRelease(std::string_view name, bool hold, int line, int column) {
    std::optional<Key> key = SingleKey(name);
    if (!key)
      return Fail(line, column, "<" + std::string(hold ? "hold" : "release") + " KEY> takes one key name or character without modifiers, not \"" + std::string(name) + "\"");
    // Keys compare with their extended flag, so Ctrl and RCtrl are held independently of each
    // other.
    auto held = std::find(held_.begin(), held_.end(), *key);
    if (hold && held != held_.end()) return Fail(line, column, "\"" + std::string(name) + "\" is held already");
    if (!hold && held == held_.end()) return Fail(line, column, "\"" + std::string(name) + "\" is not held");
    ScriptAction& action = Add(ScriptAction::Kind::Key, line, column);
    if (hold) {
      held_.push_back(*key);
      AppendMake(action.codes, *key);
    } else {
      held_.erase(held);
      AppendBreak(action.codes, *key);
    }
  }

  void Stroke(std::string_view body, int line, int column) {
    unsigned modifiers = 0;
    std::string_view rest = body;
    // Each prefix found restarts the search from the top of the table. "C-A-Del" loses "C-" and
    // then "A-", which leaves "Del" with modifiers 4 | 16 = 20.
    for (bool more = true; more;) {
      more = false;
      for (const ModifierPrefix& prefix : Prefixes) {
        std::string_view p(prefix.text);
        // A prefix must leave something behind it: in "C--" the "C-" is taken and '-' remains as
        // the key.
        if (rest.size() > p.size() && Lower(rest.substr(0, p.size())) == p) {
          if (modifiers & prefix.modifier)
            return Fail(line, column, "modifier " + std::string(rest.substr(0, p.size())) + " given twice");
          modifiers |= prefix.modifier;
          rest.remove_prefix(p.size());
          more = true;
          break;
        }
      }
    }
    if (auto named = KeyForName(rest)) return AddStroke(*named, modifiers, line, column);
    if (rest.size() == 1) {
      // <S-a> and <A> come out alike: the key of 'a' with left Shift.
      if (auto typed = KeyForChar(rest[0]))
        return AddStroke(typed->key, modifiers | (typed->shift ? unsigned(ModLeftShift) : 0u), line, column);
    }
    // A lower-case word with a hyphen and no modifier looks like a device command, so <no-such>
    // gets the message about commands, while <Foo> is reported as an unknown key.
    if (modifiers == 0 && rest.find_first_of(" \t") == std::string_view::npos && !rest.empty() &&
        std::islower(static_cast<unsigned char>(rest[0])) && rest.find('-') != std::string_view::npos)
      return Fail(line, column, "no device offers the command <" + std::string(body) + ">");
    Fail(line, column, "unknown key <" + std::string(body) + ">");
  }

  std::string_view text_;
  IsScriptCommand isCommand_;
  Mode mode_;
  bool produced_ = false;
  ScriptAction scratch_;
  std::size_t pos_ = 0;
  int line_ = 1, column_ = 1;
  std::vector<Key> held_;
  ParsedKeyScript result_;
};

std::string Describe(const KeyScriptError& error) {
  return std::to_string(error.line) + ":" + std::to_string(error.column) + ": " + error.message;
}

ParsedKeyScript ParseKeyScript(std::string_view script, const IsScriptCommand& isCommand) {
  return KeyScriptParser(script, isCommand, KeyScriptParser::Mode::Keep).Run();
}

ParsedKeyScript CheckKeyScriptText(std::string_view script, const IsScriptCommand& isCommand) {
  return KeyScriptParser(script, isCommand, KeyScriptParser::Mode::Check).Run();
}

KeyScriptReader::KeyScriptReader(std::string_view script, IsScriptCommand isCommand)
    : parser_(std::make_unique<KeyScriptParser>(script, std::move(isCommand), KeyScriptParser::Mode::Stream)) {}
// Defined here, where KeyScriptParser is a complete type: unique_ptr needs that to delete it, and
// the header only declares the class.
KeyScriptReader::~KeyScriptReader() = default;
KeyScriptReader::KeyScriptReader(KeyScriptReader&&) noexcept = default;
KeyScriptReader& KeyScriptReader::operator=(KeyScriptReader&&) noexcept = default;

// A reader that has been moved from holds no parser, so neither Next nor Error may be called on
// it.
std::optional<ScriptAction> KeyScriptReader::Next() { return parser_->Next(); }
const std::optional<KeyScriptError>& KeyScriptReader::Error() const { return parser_->Error(); }

}  // namespace hosttools
