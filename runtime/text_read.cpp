// Reading text files: characters, lines and line skips. Each is one statement, finished by
// the device's flush unless an I/O error is pending.
#include "runtime/text_device.h"

namespace rt {
namespace {

constexpr char EndOfFile = 26;
constexpr int NoByte = -1;
constexpr Byte CarriageReturn = 13;
constexpr Byte LineFeed = 10;
constexpr std::size_t MaxLineLength = 255;

bool ReadableNow(TextRec& f) { return ReadyFor(f, ModeInput, IoNotInput); }

// The next byte without consuming it, refilling an empty buffer from the device; NoByte
// when the device has nothing (its result, if any, is stored).
int PeekByte(TextRec& f) {
  if (f.bufferPos >= f.bufferEnd) {
    if (IoPending()) return NoByte;
    SetIoResult(CallInOut(f));
    if (f.bufferPos >= f.bufferEnd || f.bufferEnd > FileBufferSize(f)) return NoByte;
  }
  return FileBuffer(f)[f.bufferPos];
}

int TakeByte(TextRec& f) {
  int b = PeekByte(f);
  if (b != NoByte) ++f.bufferPos;
  return b;
}

// A line ends with carriage return, line feed, or carriage return and line feed.
void SkipLineEnd(TextRec& f, int first) {
  if (first == CarriageReturn && PeekByte(f) == LineFeed) ++f.bufferPos;
}

bool IsLineEnd(int b) { return b == CarriageReturn || b == LineFeed; }

// Consumes one line and its line end, keeping up to 255 characters of it when asked to;
// characters beyond that are dropped with the rest of the line.
void ConsumeLine(TextRec& f, PString* line) {
  for (int b = TakeByte(f); b != NoByte; b = TakeByte(f)) {
    if (IsLineEnd(b)) {
      SkipLineEnd(f, b);
      return;
    }
    if (line && line->length < MaxLineLength) line->chars[line->length++] = char(b);
  }
}

}  // namespace

char ReadChar(TextRec& f) {
  if (!ReadableNow(f)) return EndOfFile;
  int b = TakeByte(f);
  EndStatement(f);
  return b == NoByte ? EndOfFile : char(b);
}

void ReadLine(TextRec& f, PString& line) {
  line.length = 0;
  if (!ReadableNow(f)) return;
  ConsumeLine(f, &line);
  EndStatement(f);
}

void ReadLn(TextRec& f) {
  if (!ReadableNow(f)) return;
  ConsumeLine(f, nullptr);
  EndStatement(f);
}

}  // namespace rt
