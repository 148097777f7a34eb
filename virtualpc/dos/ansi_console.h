// DOS console output of a program DOS runs: a teletype on the text screen that acts on
// the escape sequences of DOS's ANSI console driver.
//
// Output starts at the screen's cursor and keeps the cells already there; a line feed on
// the last row scrolls the whole screen. The sequences are those the terminfo entry `ansi`
// describes: cursor movement and positioning, erasing, inserting and deleting characters
// and lines, scrolling, tab stops, saving the cursor, the SGR colours (mapped onto the 16
// colours of the text screen) and the PC character set (SGR 11, raw code page 437 bytes).
// Text is UTF-8 otherwise, shown as code page 437; what it has no glyph for shows as '?'.
// Queries (cursor position, device attributes) are answered through the reply function.
#pragma once

#include <cstddef>
#include <cstdint>

#include "port/machine/cpu.h"

namespace pc {

class AnsiConsole {
 public:
  using ReplyFunction = void (*)(void* context, const char* bytes, std::size_t count);

  AnsiConsole(ReplyFunction reply, void* context);

  // Shows the bytes from the cursor in the BIOS data area on, and leaves it after them.
  // A sequence split between two calls continues in the next.
  void Write(const char* bytes, std::size_t count);

 private:
  enum class State { Ground, Escape, EscapeIntermediate, Csi, OperatingSystemCommand, OscEscape };
  static constexpr int MaxParameters = 16;

  struct Cursor {
    int row = 0, column = 0;
  };

  void Feed(std::uint8_t b);
  void GroundByte(std::uint8_t b);
  void DecodeUtf8(std::uint8_t b);
  void EscapeByte(std::uint8_t b);
  void CsiByte(std::uint8_t b);
  bool Control(std::uint8_t b);  // false when b is no control code to act on
  void Dispatch(std::uint8_t final);
  void SelectGraphicRendition();
  void Reply(const char* text, std::size_t count);

  void Put(pc::Byte glyph);
  void LineFeed();
  void ReverseIndex();
  void Tab(int count);
  void BackTab(int count);
  void EraseInDisplay(int mode);
  void EraseInLine(int mode);
  void InsertCharacters(int count);
  void DeleteCharacters(int count);
  void InsertLines(int count);
  void DeleteLines(int count);
  void ScrollUp(int top, int count);
  void ScrollDown(int top, int count);
  void Blank(int row, int fromColumn, int toColumn);
  void MoveTo(int row, int column);
  void ResetAttributes();
  pc::Byte Attribute() const;
  int Parameter(int index, int fallback) const;  // missing or 0 gives the fallback

  ReplyFunction reply_;
  void* context_;
  Cursor cursor_;
  Cursor saved_;
  State state_ = State::Ground;
  int parameters_[MaxParameters] = {};
  int parameterCount_ = 0;
  bool privateSequence_ = false;
  std::uint32_t codePoint_ = 0;
  int continuationBytes_ = 0;  // still to come in the UTF-8 sequence being decoded
  int decodedBytes_ = 0;       // continuation bytes taken so far
  pc::Byte leadByte_ = 0;
  pc::Byte lastGlyph_ = ' ';
  bool tabStops_[80] = {};
  // The graphic rendition: PC colour numbers 0..7 and the flags SGR sets.
  int foreground_ = 7, background_ = 0;
  bool bold_ = false, brightForeground_ = false, blink_ = false, reverse_ = false,
       concealed_ = false, pcCharacters_ = false;
};

// The code page 437 byte whose glyph is the code point, '?' when there is none.
pc::Byte Cp437FromUnicode(char32_t codePoint);

}  // namespace pc
