// Length-prefixed strings and the byte-block helpers.
#include "port/runtime/pstring.h"

#include <cstring>

namespace rt {

namespace {
constexpr std::size_t MaxLength = 255;
}

// The length is clamped before the cast to a byte: 300 characters are cut to 255, where a bare
// cast would wrap to 44.
PString::PString(std::string_view text) {
  length = std::uint8_t(text.size() > MaxLength ? MaxLength : text.size());
  std::memcpy(chars, text.data(), length);
}

bool operator==(const PString& a, const PString& b) { return a.view() == b.view(); }

// string_view compares through char_traits<char>, whose order is that of unsigned char.
std::strong_ordering operator<=>(const PString& a, const PString& b) {
  int c = a.view().compare(b.view());
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

PString Concat(const PString& a, const PString& b) {
  PString joined = a;
  // Only what still fits is taken from b: with lengths 250 and 10, room is 5, so five characters
  // are copied and the result is 255 long.
  std::size_t room = MaxLength - joined.length;
  std::size_t n = b.length < room ? b.length : room;
  std::memcpy(joined.chars + joined.length, b.chars, n);
  joined.length = std::uint8_t(joined.length + n);
  return joined;
}

// Positions count from 1. For a string of length 5, index 4 and count 10 leave 2 available, so the
// last two characters come back. An index below 1 becomes 1 without shortening count.
PString Copy(const PString& s, int index, int count) {
  if (index < 1) index = 1;
  if (count < 1 || index > s.length) return {};
  int available = s.length - (index - 1);
  return PString(std::string_view(s.chars + index - 1, std::size_t(count < available ? count : available)));
}

void BlockMove(const void* source, void* dest, std::size_t count) {
  // memmove keeps overlapping blocks intact.
  if (count) std::memmove(dest, source, count);
}

void BlockFill(void* dest, std::size_t count, std::uint8_t value) {
  if (count) std::memset(dest, value, count);
}

char UpCase(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace rt
