// The ANSI console teletype over video memory.
#include "virtualpc/dos/ansi_console.h"

#include <algorithm>
#include <cstdio>

#include "virtualpc/devices/lowmem.h"
#include "virtualpc/devices/screen.h"
#include "virtualpc/devices/speaker.h"
#include "hosttools/cp437.h"
#include "virtualpc/panel/device_messages.h"

namespace pc {
namespace {

// Runs a byte stream through a state machine and writes the result as character and attribute
// pairs straight into video memory. Write takes the cursor from the BIOS data area, feeds the
// bytes one by one and stores the cursor back. Feed picks a handler by state_: plain text goes
// through the UTF-8 decoder to Put, while escape sequences collect parameters until a final byte
// reaches Dispatch. State, parameters, colours and a half-decoded character are members, so they
// carry over between calls. Every cursor change keeps row and column inside the screen, which the
// cell writes rely on because Cell checks nothing.
constexpr int Rows = ScreenRows, Columns = ScreenColumns;
constexpr int TabWidth = 8;
constexpr std::uint8_t Esc = 0x1B;

// ANSI colour numbers (red = 1, blue = 4) to the PC's (blue = 1, red = 4).
constexpr int PcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A cell is two bytes, glyph then attribute, hence the factor 2. With 80 columns, row 2 column 5
// lies at byte 330.
pc::Byte* Cell(int row, int column) { return VideoMemory() + 2 * (row * Columns + column); }

void CopyRow(int from, int to) {
  std::copy(Cell(from, 0), Cell(from, 0) + 2 * Columns, Cell(to, 0));
}

}  // namespace

// Printable ASCII maps to itself without a search. The scan starts at 1, so byte 0 is never the
// answer, and the lowest matching byte wins.
pc::Byte Cp437FromUnicode(char32_t codePoint) {
  if (codePoint >= 0x20 && codePoint < 0x7F) return pc::Byte(codePoint);
  for (int b = 1; b < 256; ++b) {
    if (hosttools::Cp437Glyph(pc::Byte(b)) == codePoint) return pc::Byte(b);
  }
  return '?';
}

AnsiConsole::AnsiConsole(ReplyFunction reply, void* context) : reply_(reply), context_(context) {
  // Stops at columns 0, 8, 16 and so on; ESC H adds to them and CSI g removes them.
  for (int c = 0; c < Columns; c += TabWidth) tabStops_[c] = true;
}

void AnsiConsole::Write(const char* bytes, std::size_t count) {
  Word position = LowWord(BiosDataSegment, BdaCursorPos);
  // The high byte is the row and the low byte the column: 0x0C28 is row 12, column 40. Clamping
  // matters because other code can write this word, and Put would otherwise store outside the
  // screen.
  cursor_ = {std::min(position >> 8, Rows - 1), std::min(position & 0xFF, Columns - 1)};
  for (std::size_t i = 0; i < count; ++i) Feed(std::uint8_t(bytes[i]));
  SetLowWord(BiosDataSegment, BdaCursorPos, Word((cursor_.row << 8) | cursor_.column));
  MarkScreenChanged();
}

void AnsiConsole::Feed(std::uint8_t b) {
  switch (state_) {
    case State::Ground: GroundByte(b); break;
    case State::Escape: EscapeByte(b); break;
    case State::EscapeIntermediate:
      if (b >= 0x30 && b <= 0x7E) state_ = State::Ground;  // a character set choice: no effect
      break;
    case State::Csi: CsiByte(b); break;
    case State::OperatingSystemCommand:
      // The string's content is dropped. BEL ends it, and so does ESC followed by a backslash,
      // which takes the detour through OscEscape.
      if (b == 0x07) state_ = State::Ground;
      if (b == Esc) state_ = State::OscEscape;
      break;
    case State::OscEscape: state_ = b == '\\' ? State::Ground : State::OperatingSystemCommand; break;
  }
}

void AnsiConsole::GroundByte(std::uint8_t b) {
  if (b == Esc) {
    // ESC abandons a half-received UTF-8 character without showing anything. It also means
    // pcCharacters_ can only change with no character pending.
    continuationBytes_ = 0;
    state_ = State::Escape;
    return;
  }
  // ESC is tested before this, so SGR 10 can still switch the PC character set off again.
  if (pcCharacters_) {
    // The PC character set shows every byte as its glyph but the few that move the cursor.
    if (b == '\r' || b == '\n' || b == '\b' || b == '\t' || b == 0x07) {
      Control(b);
    } else if (b != 0) {
      Put(b);
    }
    return;
  }
  // While a character is pending even ASCII goes to the decoder, which must notice that the
  // sequence was cut short.
  if (continuationBytes_ > 0 || b >= 0x80) {
    DecodeUtf8(b);
  } else if (!Control(b) && b >= 0x20 && b < 0x7F) {
    Put(b);
  }
}

// A byte that cannot start UTF-8 text, or a start byte that nothing follows, is taken for
// a code page 437 byte, as a DOS program would have meant it.
void AnsiConsole::DecodeUtf8(std::uint8_t b) {
  if (continuationBytes_ > 0) {
    if ((b & 0xC0) == 0x80) {
      // Each continuation byte adds six bits. C3 A9 starts with 3 from the lead byte, then (3 <<
      // 6) | 0x29 gives 0xE9.
      codePoint_ = (codePoint_ << 6) | (b & 0x3F);
      ++decodedBytes_;
      if (--continuationBytes_ == 0) Put(Cp437FromUnicode(codePoint_));
      return;
    }
    // Cleared before GroundByte sees b again; otherwise b would come straight back here without
    // end. The interrupting byte is then handled as if it stood alone, so a line feed still feeds
    // a line.
    continuationBytes_ = 0;
    Put(decodedBytes_ == 0 ? leadByte_ : pc::Byte('?'));
    GroundByte(b);
    return;
  }
  leadByte_ = b;
  decodedBytes_ = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    codePoint_ = b & 0x1F;
    continuationBytes_ = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    codePoint_ = b & 0x0F;
    continuationBytes_ = 2;
  } else if (b >= 0xF0 && b <= 0xF4) {
    codePoint_ = b & 0x07;
    continuationBytes_ = 3;
  } else {
    // Reached by stray continuation bytes 80..BF and by C0, C1 and F5..FF.
    Put(b);
  }
}

bool AnsiConsole::Control(std::uint8_t b) {
  switch (b) {
    case '\r': cursor_.column = 0; break;
    case '\n':
    case 0x0B:
    case 0x0C: LineFeed(); break;
    case '\b':
      if (cursor_.column > 0) --cursor_.column;
      break;
    case '\t': Tab(1); break;
    case 0x07: RingBell(); break;
    default: return b < 0x20 || b == 0x7F;  // other control codes do nothing
  }
  // Only the codes acted on above reach the transcript; the default case returns before this.
  TranscriptByte(b);
  return true;
}

void AnsiConsole::EscapeByte(std::uint8_t b) {
  // Ground is the default, so single-byte sequences end here; only the cases that expect more
  // bytes override it.
  state_ = State::Ground;
  switch (b) {
    case '[':
      state_ = State::Csi;
      parameterCount_ = 0;
      privateSequence_ = false;
      std::fill(std::begin(parameters_), std::end(parameters_), 0);
      break;
    case ']': state_ = State::OperatingSystemCommand; break;
    case '7': saved_ = cursor_; break;
    case '8': cursor_ = saved_; break;
    case 'D': LineFeed(); break;
    case 'E':
      cursor_.column = 0;
      LineFeed();
      break;
    case 'M': ReverseIndex(); break;
    case 'H': tabStops_[cursor_.column] = true; break;
    case 'c':
      // Attributes are reset first because blanking uses the current ones; the screen comes out in
      // grey on black with the cursor home.
      ResetAttributes();
      EraseInDisplay(2);
      break;
    default:
      if (b >= 0x20 && b <= 0x2F) state_ = State::EscapeIntermediate;
      break;
  }
}

void AnsiConsole::CsiByte(std::uint8_t b) {
  if (b >= '0' && b <= '9') {
    if (parameterCount_ == 0) parameterCount_ = 1;
    int& p = parameters_[parameterCount_ - 1];
    // The cap keeps a long run of digits from overflowing the int, and keeps later sums with the
    // cursor position small.
    p = std::min(p * 10 + (b - '0'), 9999);
  } else if (b == ';') {
    // A leading semicolon counts as an empty first parameter, so ";5H" has the parameters 0 and 5,
    // and the 0 later reads as the default.
    if (parameterCount_ == 0) parameterCount_ = 1;
    if (parameterCount_ < MaxParameters) ++parameterCount_;
  } else if (b == '?' || b == '>' || b == '=' || b == '<') {
    privateSequence_ = true;
  } else if (b >= 0x40 && b <= 0x7E) {
    state_ = State::Ground;
    // Private sequences such as ESC [?25l are parsed to their final byte, so none of it shows as
    // text, and then ignored.
    if (!privateSequence_) Dispatch(b);
  } else if (b == 0x18 || b == 0x1A) {
    state_ = State::Ground;  // cancelled
  } else if (b == Esc) {
    state_ = State::Escape;
  } else if (b < 0x20) {
    Control(b);  // control codes inside a sequence act at once
  }
}

int AnsiConsole::Parameter(int index, int fallback) const {
  int p = index < parameterCount_ ? parameters_[index] : 0;
  return p == 0 ? fallback : p;
}

void AnsiConsole::Dispatch(std::uint8_t final) {
  // Most commands count from 1, so a missing or zero parameter means 1. Those where 0 is a choice
  // of its own, such as J and K, read it again with fallback 0.
  const int n = Parameter(0, 1);
  switch (final) {
    case 'A': MoveTo(cursor_.row - n, cursor_.column); break;
    case 'B': MoveTo(cursor_.row + n, cursor_.column); break;
    case 'C': MoveTo(cursor_.row, cursor_.column + n); break;
    case 'D': MoveTo(cursor_.row, cursor_.column - n); break;
    case 'E': MoveTo(cursor_.row + n, 0); break;
    case 'F': MoveTo(cursor_.row - n, 0); break;
    case 'G': MoveTo(cursor_.row, n - 1); break;
    case 'd': MoveTo(n - 1, cursor_.column); break;
    case 'H':
    // Parameters are one-based: "12;40H" goes to row 11, column 39.
    case 'f': MoveTo(n - 1, Parameter(1, 1) - 1); break;
    case 'J': EraseInDisplay(Parameter(0, 0)); break;
    case 'K': EraseInLine(Parameter(0, 0)); break;
    case 'm': SelectGraphicRendition(); break;
    case 's': saved_ = cursor_; break;
    case 'u': cursor_ = saved_; break;
    case '@': InsertCharacters(n); break;
    case 'P': DeleteCharacters(n); break;
    case 'L': InsertLines(n); break;
    case 'M': DeleteLines(n); break;
    // Blank takes an inclusive end: from column 70, n = 3 clears 70..72 and n = 50 stops at 79.
    case 'X': Blank(cursor_.row, cursor_.column, std::min(cursor_.column + n, Columns) - 1); break;
    case 'S': ScrollUp(0, n); break;
    case 'T': ScrollDown(0, n); break;
    case 'I': Tab(n); break;
    case 'Z': BackTab(n); break;
    case 'b':
      // At most one screenful is repeated, which bounds the work for a huge count.
      for (int i = 0; i < std::min(n, Rows * Columns); ++i) Put(lastGlyph_);
      break;
    case 'g':
      if (Parameter(0, 0) == 3) std::fill(std::begin(tabStops_), std::end(tabStops_), false);
      if (Parameter(0, 0) == 0) tabStops_[cursor_.column] = false;
      break;
    case 'n':
      if (Parameter(0, 0) == 6) {
        char text[16];
        int length = std::snprintf(text, sizeof text, "\x1b[%d;%dR", cursor_.row + 1, cursor_.column + 1);
        Reply(text, std::size_t(length));
      } else if (Parameter(0, 0) == 5) {
        Reply("\x1b[0n", 4);
      }
      break;
    case 'c': Reply("\x1b[?1;0c", 7); break;
    default: break;
  }
}

void AnsiConsole::SelectGraphicRendition() {
  if (parameterCount_ == 0) ResetAttributes();
  // Parameters apply from left to right, so in "0;1;31" the reset comes before bold and red, and
  // 31 becomes PC colour 4.
  for (int i = 0; i < parameterCount_; ++i) {
    int p = parameters_[i];
    if (p == 0) {
      ResetAttributes();
    } else if (p == 1) {
      bold_ = true;
    } else if (p == 22) {
      bold_ = false;
    } else if (p == 5 || p == 6) {
      blink_ = true;
    } else if (p == 25) {
      blink_ = false;
    } else if (p == 7) {
      reverse_ = true;
    } else if (p == 27) {
      reverse_ = false;
    } else if (p == 8) {
      concealed_ = true;
    } else if (p == 28) {
      concealed_ = false;
    } else if (p == 10) {
      pcCharacters_ = false;
    } else if (p == 11 || p == 12) {
      pcCharacters_ = true;
    } else if (p >= 30 && p <= 37) {
      foreground_ = PcColour[p - 30];
      brightForeground_ = false;
    } else if (p >= 90 && p <= 97) {
      foreground_ = PcColour[p - 90];
      brightForeground_ = true;
    } else if (p == 39) {
      foreground_ = 7;
      brightForeground_ = false;
    } else if (p >= 40 && p <= 47) {
      background_ = PcColour[p - 40];
    } else if (p >= 100 && p <= 107) {
      // Attribute uses bit 7 for blinking, leaving three bits for the background, so the bright
      // backgrounds fall back to the basic eight.
      background_ = PcColour[p - 100];
    } else if (p == 49) {
      background_ = 0;
    } else if (p == 38 || p == 48) {
      // An extended colour: only the 16 basic ones of the 256-colour form have a PC colour.
      int kind = i + 1 < parameterCount_ ? parameters_[i + 1] : 0;
      if (kind == 5 && i + 2 < parameterCount_ && parameters_[i + 2] < 16) {
        int c = parameters_[i + 2];
        if (p == 38) {
          foreground_ = PcColour[c & 7];
          // In "38;5;12", 12 & 7 is 4, which maps to PC blue (1), and 12 >= 8 makes it bright.
          brightForeground_ = c >= 8;
        } else {
          background_ = PcColour[c & 7];
        }
      }
      // The colour's arguments are skipped even when the colour was not used; otherwise they would
      // be read as codes, a 5 as blinking for instance.
      if (kind == 5) i += 2;
      if (kind == 2) i += 4;
    }
  }
}

void AnsiConsole::ResetAttributes() {
  foreground_ = 7;
  background_ = 0;
  bold_ = brightForeground_ = blink_ = reverse_ = concealed_ = pcCharacters_ = false;
}

// Bold red on blue is 0x1C. Reversed it is 0x49: the colours swap but the intensity bit stays with
// the foreground. Concealing comes after the swap and drops the intensity, so glyph and background
// match.
pc::Byte AnsiConsole::Attribute() const {
  int intensity = (bold_ || brightForeground_) ? 8 : 0;
  int fore = foreground_, back = background_;
  if (reverse_) std::swap(fore, back);
  if (concealed_) fore = back;
  return pc::Byte((blink_ ? 0x80 : 0) | (back << 4) | fore | (concealed_ ? 0 : intensity));
}

void AnsiConsole::Reply(const char* text, std::size_t count) {
  if (reply_) reply_(context_, text, count);
}

// The cursor wraps as soon as the last column is written, as the driver does.
void AnsiConsole::Put(pc::Byte glyph) {
  pc::Byte* cell = Cell(cursor_.row, cursor_.column);
  cell[0] = glyph;
  cell[1] = Attribute();
  lastGlyph_ = glyph;
  TranscriptByte(glyph);
  // Column never rests at Columns, so the next Put has a valid cell. The wrap calls LineFeed
  // directly and so adds no newline to the transcript.
  if (++cursor_.column == Columns) {
    cursor_.column = 0;
    LineFeed();
  }
}

void AnsiConsole::LineFeed() {
  if (cursor_.row < Rows - 1) {
    ++cursor_.row;
  } else {
    ScrollUp(0, 1);
  }
}

void AnsiConsole::ReverseIndex() {
  if (cursor_.row > 0) {
    --cursor_.row;
  } else {
    ScrollDown(0, 1);
  }
}

// Moves at least one column per count: from 3 to 8, from 8 to 16. With no stop ahead it ends in
// the last column and never wraps.
void AnsiConsole::Tab(int count) {
  for (int i = 0; i < count && cursor_.column < Columns - 1; ++i) {
    do {
      ++cursor_.column;
    } while (cursor_.column < Columns - 1 && !tabStops_[cursor_.column]);
  }
}

void AnsiConsole::BackTab(int count) {
  for (int i = 0; i < count && cursor_.column > 0; ++i) {
    do {
      --cursor_.column;
    } while (cursor_.column > 0 && !tabStops_[cursor_.column]);
  }
}

void AnsiConsole::MoveTo(int row, int column) {
  cursor_ = {std::clamp(row, 0, Rows - 1), std::clamp(column, 0, Columns - 1)};
}

// Both ends are inclusive, and nothing happens when fromColumn is past toColumn. Blanks take the
// current attribute, so erased areas show the current background.
void AnsiConsole::Blank(int row, int fromColumn, int toColumn) {
  for (int c = fromColumn; c <= toColumn; ++c) {
    pc::Byte* cell = Cell(row, c);
    cell[0] = ' ';
    cell[1] = Attribute();
  }
}

// The driver's "erase display" also brings the cursor home.
void AnsiConsole::EraseInDisplay(int mode) {
  if (mode == 0) {
    Blank(cursor_.row, cursor_.column, Columns - 1);
    for (int r = cursor_.row + 1; r < Rows; ++r) Blank(r, 0, Columns - 1);
  } else if (mode == 1) {
    for (int r = 0; r < cursor_.row; ++r) Blank(r, 0, Columns - 1);
    Blank(cursor_.row, 0, cursor_.column);
  } else if (mode == 2) {
    for (int r = 0; r < Rows; ++r) Blank(r, 0, Columns - 1);
    cursor_ = {};
  }
}

void AnsiConsole::EraseInLine(int mode) {
  if (mode == 0) Blank(cursor_.row, cursor_.column, Columns - 1);
  if (mode == 1) Blank(cursor_.row, 0, cursor_.column);
  if (mode == 2) Blank(cursor_.row, 0, Columns - 1);
}

void AnsiConsole::InsertCharacters(int count) {
  count = std::min(count, Columns - cursor_.column);
  pc::Byte* from = Cell(cursor_.row, cursor_.column);
  // Copies from the end because source and target overlap. At column 70 with count 3, cells 70..76
  // move to 73..79 and 70..72 become blank.
  std::copy_backward(from, Cell(cursor_.row, Columns - count), Cell(cursor_.row, 0) + 2 * Columns);
  Blank(cursor_.row, cursor_.column, cursor_.column + count - 1);
}

void AnsiConsole::DeleteCharacters(int count) {
  count = std::min(count, Columns - cursor_.column);
  // The target lies before the source, so a forward copy is right. At column 70 with count 3,
  // cells 73..79 move to 70..76 and 77..79 become blank.
  std::copy(Cell(cursor_.row, cursor_.column + count), Cell(cursor_.row, 0) + 2 * Columns,
            Cell(cursor_.row, cursor_.column));
  Blank(cursor_.row, Columns - count, Columns - 1);
}

// Rows above the cursor stay as they are, and the cursor does not move.
void AnsiConsole::InsertLines(int count) { ScrollDown(cursor_.row, count); }
void AnsiConsole::DeleteLines(int count) { ScrollUp(cursor_.row, count); }

// Rows top..24 move up by count; the rows that come in at the bottom are blank.
void AnsiConsole::ScrollUp(int top, int count) {
  count = std::min(count, Rows - top);
  // Goes downwards so that each row is read before it is overwritten. With top 10 and count 3,
  // rows 13..24 land on 10..21. A count that covers the whole region copies nothing and blanks it
  // all.
  for (int r = top; r + count < Rows; ++r) CopyRow(r + count, r);
  for (int r = Rows - count; r < Rows; ++r) Blank(r, 0, Columns - 1);
}

void AnsiConsole::ScrollDown(int top, int count) {
  count = std::min(count, Rows - top);
  // Goes from the bottom up for the same reason: with top 10 and count 3, rows 10..21 land on
  // 13..24, and 10..12 become blank.
  for (int r = Rows - 1; r - count >= top; --r) CopyRow(r - count, r);
  for (int r = top; r < top + count; ++r) Blank(r, 0, Columns - 1);
}

}  // namespace pc
