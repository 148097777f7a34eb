// Code page 437 as the text screen shows it, and UTF-8 output of its glyphs.
#pragma once

#include <string>

#include <cstdint>

namespace hosttools {

using Byte = std::uint8_t;

// The Unicode code point of the glyph the screen shows for byte c (00h shows as a space).
char32_t Cp437Glyph(Byte c);

void AppendUtf8(std::string& out, char32_t codePoint);
void AppendGlyph(std::string& out, Byte c);

}  // namespace hosttools
