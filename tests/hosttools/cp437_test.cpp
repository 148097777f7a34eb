/*
 * Checks how bytes of code page 437 become Unicode glyphs and UTF-8 text. Each table row is tried
 * both as a code point and as encoded bytes, and the encoder is then tested by itself.
 */
#include "hosttools/cp437.h"

#include <gtest/gtest.h>

namespace hosttools {
namespace {

struct GlyphCase {
  Byte byte;
  char32_t glyph;
  const char* utf8;
};

class Cp437Glyphs : public testing::TestWithParam<GlyphCase> {};

TEST_P(Cp437Glyphs, ShowAsTheScreenDoes) {
  EXPECT_EQ(Cp437Glyph(GetParam().byte), GetParam().glyph);
  std::string out;
  AppendGlyph(out, GetParam().byte);
  EXPECT_EQ(out, GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Cp437, Cp437Glyphs,
                         testing::Values(GlyphCase{0x00, U' ', " "},           // blank cell
                                         GlyphCase{0x01, U'\u263A', "\u263A"},  // a glyph, not SOH
                                         GlyphCase{0x0A, U'\u25D9', "\u25D9"},
                                         GlyphCase{0x1B, U'\u2190', "\u2190"},
                                         GlyphCase{0x41, U'A', "A"},
                                         GlyphCase{0x7F, U'\u2302', "\u2302"},  // a glyph, not DEL
                                         GlyphCase{0x80, U'\u00C7', "\u00C7"},
                                         GlyphCase{0xB3, U'\u2502', "\u2502"},
                                         GlyphCase{0xDB, U'\u2588', "\u2588"},
                                         GlyphCase{0xFF, U'\u00A0', "\u00A0"}));

TEST(Utf8, EncodesEveryLength) {
  std::string out;
  // The values sit where the encoded length changes: 7Fh is the last of one byte, 80h and 7FFh the
  // first and last of two, 800h the first of three. All go into one string, so each call must
  // append and not overwrite.
  for (char32_t cp : {U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uFFFD', U'\U0001F600'}) AppendUtf8(out, cp);
  EXPECT_EQ(out, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBD\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace hosttools
