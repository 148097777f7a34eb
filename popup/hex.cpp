// Hexadecimal text of bytes and 32-bit values.
#include "popup/internal.h"

namespace popup {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

}  // namespace

rt::PString HexByte(std::uint8_t value) {
  const char digits[2] = {HexDigits[value >> 4], HexDigits[value & 0x0F]};
  return rt::PString(std::string_view(digits, 2));
}

rt::PString HexLong(std::uint32_t value) {
  rt::PString text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    text = rt::Concat(text, HexByte(std::uint8_t(value >> shift)));
  }
  return text;
}

}  // namespace popup
