// Length-prefixed strings (one length byte, at most 255 characters), block move and fill,
// and upper-casing of a..z only.
#pragma once

#include <cstddef>
#include <compare>
#include <cstdint>
#include <string_view>

namespace rt {

struct PString {
  std::uint8_t length = 0;
  char chars[255] = {};

  PString() = default;
  PString(std::string_view text);  // cut to 255
  PString(const char* text) : PString(std::string_view(text)) {}
  std::string_view view() const { return {chars, length}; }
  char operator[](std::size_t i) const { return chars[i]; }  // 0-based
};

// Comparison character by character as unsigned bytes; a prefix sorts first.
bool operator==(const PString& a, const PString& b);
std::strong_ordering operator<=>(const PString& a, const PString& b);
// The joined string, cut to 255.
PString Concat(const PString& a, const PString& b);
// count characters from the 1-based index on: nothing when index is past the end or count
// is below 1; an index below 1 counts from the first character; cut at the end.
PString Copy(const PString& s, int index, int count);

void BlockMove(const void* source, void* dest, std::size_t count);  // overlapping is fine
void BlockFill(void* dest, std::size_t count, std::uint8_t value);
char UpCase(char c);  // a..z only

}  // namespace rt
