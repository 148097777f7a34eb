// Key words to terminal input.
#include "virtualpc/dos/exec_keys.h"

#include <cstring>
#include <string>

#include "hosttools/cp437.h"

namespace pc {
namespace {

constexpr Byte BackspaceScan = 0x0E;
constexpr Byte GreyKeyPrefix = 0xE0;  // character code of the grey keys in the enhanced reads

struct ExtendedKey {
  Byte scan;
  const char* sequence;
};

// The cursor and editing keys as the terminfo entry `ansi` names them where it does,
// otherwise as terminals commonly send them.
constexpr ExtendedKey ExtendedKeys[] = {
    {0x48, "\x1b[A"},  {0x50, "\x1b[B"},  {0x4D, "\x1b[C"},  {0x4B, "\x1b[D"},
    {0x47, "\x1b[H"},  {0x4F, "\x1b[F"},  {0x52, "\x1b[L"},  {0x53, "\x1b[3~"},
    {0x49, "\x1b[5~"}, {0x51, "\x1b[6~"}, {0x0F, "\x1b[Z"},  // Shift-Tab
    {0x3B, "\x1bOP"},  {0x3C, "\x1bOQ"},  {0x3D, "\x1bOR"},  {0x3E, "\x1bOS"},
    {0x3F, "\x1b[15~"}, {0x40, "\x1b[17~"}, {0x41, "\x1b[18~"}, {0x42, "\x1b[19~"},
    {0x43, "\x1b[20~"}, {0x44, "\x1b[21~"}, {0x85, "\x1b[23~"}, {0x86, "\x1b[24~"},
};

// Anything past the 8 bytes of the array is cut off. The longest sequence in the table, such as
// ESC [15~, takes 5. No NUL is added, so the count alone marks the end.
TerminalBytes Text(const char* text, std::size_t count) {
  TerminalBytes out{};
  out.count = count < sizeof out.bytes ? count : sizeof out.bytes;
  std::memcpy(out.bytes, text, out.count);
  return out;
}

TerminalBytes Single(char c) { return Text(&c, 1); }

// A scan code without an entry yields a count of 0, so that key sends nothing.
TerminalBytes Extended(Byte scan) {
  for (const ExtendedKey& k : ExtendedKeys) {
    if (k.scan == scan) return Text(k.sequence, std::strlen(k.sequence));
  }
  return {};
}

}  // namespace

TerminalBytes BytesForKey(Word key, char eraseCharacter, char interruptCharacter) {
  const Byte character = Byte(key & 0xFF);
  const Byte scan = Byte(key >> 8);
  // Tested first, because a zero word also has character 0 and would be looked up as scan code 0,
  // which has no entry.
  if (key == 0) return Single(interruptCharacter);  // Ctrl-Break
  // Both 0x4800 and 0x48E0 give ESC [A, while 0x00E0, having no scan code, is the code page 437
  // character and goes on to UTF-8.
  if (character == 0 || (character == GreyKeyPrefix && scan != 0)) return Extended(scan);
  if (scan == BackspaceScan && character == '\b') return Single(eraseCharacter);
  if (character < 0x80) return Single(char(character));
  std::string utf8;
  hosttools::AppendGlyph(utf8, character);
  return Text(utf8.data(), utf8.size());
}

namespace {

// Only blanks around the word are ignored: " Exit " matches, "EXIT 1" does not. Plain "exit" gives
// false since the shell already takes it.
bool IsExitInAnotherCase(std::string_view line) {
  std::size_t first = line.find_first_not_of(' '), last = line.find_last_not_of(' ');
  if (first == std::string_view::npos) return false;
  std::string_view word = line.substr(first, last - first + 1);
  if (word.size() != 4 || word == "exit") return false;
  for (std::size_t i = 0; i < 4; ++i)
    if ((word[i] | 0x20) != "exit"[i]) return false;
  return true;
}

}  // namespace

// The line and whether it is known outlast the call, so a line may arrive one key at a time.
std::string ExitInAnyCase::Filter(std::string_view typed, char erase, char kill) {
  std::string out;
  for (char c : typed) {
    if (c == '\r' || c == '\n') {
      if (known_ && IsExitInAnotherCase(line_)) {
        // One erase per character held, blanks included: " EXIT" gets five, then "exit", and the
        // line end follows below.
        out.append(line_.size(), erase);
        out += "exit";
      }
      line_.clear();
      known_ = true;
    } else if (c == erase || c == '\b') {
      if (!line_.empty()) line_.pop_back();
    } else if (c == kill || c == '\x03') {
      line_.clear();  // the shell drops the line: a fresh one starts
      known_ = true;
    } else if (c >= 0x20 && c < 0x7F) {
      line_ += c;
    } else {
      // Tab, escape sequences and UTF-8 bytes may change the line unseen, so no replacement is
      // made until a line end or a kill starts afresh.
      known_ = false;
    }
    out += c;
  }
  return out;
}

// The part after the last slash must match exactly: "/bin/bash" does, "bash5" does not.
bool IsPosixShell(const char* path) {
  if (path == nullptr) return false;
  const char* name = std::strrchr(path, '/');
  name = name ? name + 1 : path;
  for (const char* shell : {"sh", "bash", "dash", "ash", "ksh", "mksh", "zsh", "yash", "posh"})
    if (std::strcmp(name, shell) == 0) return true;
  return false;
}

}  // namespace pc
