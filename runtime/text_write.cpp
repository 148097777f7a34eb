// Writing text files: bytes go into the buffer from the buffer position on, and the device's
// in-out function takes them each time the buffer is full.
#include <cstdint>

#include "runtime/text_device.h"

namespace rt {
namespace {

bool WritableNow(TextRec& f) { return ReadyFor(f, ModeOutput, IoNotOutput); }

// A failed transfer leaves its bytes, and the I/O result, pending: nothing more is written
// in this statement. A buffer still full from such a failure is offered to the device again
// before the next byte goes in, so the buffer is never overrun.
bool MakeRoom(TextRec& f) {
  if (f.bufferPos < FileBufferSize(f)) return true;
  SetIoResult(CallInOut(f));
  return !IoPending() && f.bufferPos < FileBufferSize(f);
}

void WriteBytes(TextRec& f, const char* bytes, std::size_t count) {
  if (!WritableNow(f)) return;
  for (std::size_t i = 0; i < count; ++i) {
    if (!MakeRoom(f)) return;
    FileBuffer(f)[f.bufferPos++] = Byte(bytes[i]);
    if (f.bufferPos == FileBufferSize(f)) {
      SetIoResult(CallInOut(f));
      if (IoPending()) return;
    }
  }
}

void WriteBlanks(TextRec& f, std::int64_t count) {
  static constexpr char blanks[] = "                                ";
  constexpr std::int64_t chunk = sizeof blanks - 1;
  for (; count > 0 && !IoPending(); count -= chunk) WriteBytes(f, blanks, std::size_t(count < chunk ? count : chunk));
}

// Decimal, right-aligned in width columns; a number wider than its field is written whole.
void WriteInteger(TextRec& f, std::int64_t value, int width) {
  char digits[24];
  int n = 0;
  std::uint64_t magnitude = value < 0 ? 0 - std::uint64_t(value) : std::uint64_t(value);
  do {
    digits[sizeof digits - 1 - n++] = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0) digits[sizeof digits - 1 - n++] = '-';
  WriteBlanks(f, std::int64_t(width) - n);
  WriteBytes(f, digits + sizeof digits - n, std::size_t(n));
}

}  // namespace

void WriteItem(TextRec& f, std::string_view text) { WriteBytes(f, text.data(), text.size()); }
void WriteItem(TextRec& f, const PString& text) { WriteBytes(f, text.chars, text.length); }
void WriteItem(TextRec& f, const char* text) { WriteItem(f, std::string_view(text ? text : "")); }
void WriteItem(TextRec& f, char c) { WriteBytes(f, &c, 1); }
void WriteItem(TextRec& f, Field n) { WriteInteger(f, n.value, n.width); }
void WriteItem(TextRec& f, std::int32_t n) { WriteInteger(f, n, 0); }
void WriteItem(TextRec& f, long n) { WriteInteger(f, n, 0); }
void WriteItem(TextRec& f, unsigned n) { WriteInteger(f, std::int64_t(n), 0); }
void WriteItem(TextRec& f, bool b) { WriteItem(f, std::string_view(b ? "TRUE" : "FALSE")); }
void WriteLineEnd(TextRec& f) { WriteBytes(f, "\r\n", 2); }

}  // namespace rt
