/*
 * Feeds bytes to a TranscriptEncoder one at a time and compares the text it builds: a return right
 * before a line feed is dropped, other control codes pass unchanged, and code page 437 glyphs
 * become Unicode characters.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "virtualpc/host/transcript.h"

namespace pc {
namespace {

struct TranscriptCase {
  const char* name;
  std::string bytes;
  std::string text;
};

class TranscriptRules : public testing::TestWithParam<TranscriptCase> {};

TEST_P(TranscriptRules, Encode) {
  TranscriptEncoder encoder;
  std::string out;
  for (char c : GetParam().bytes) encoder.Put(Byte(c), out);
  // A return can be judged only by the byte after it. Finish tells that none follows, so the one
  // ending "abc\r" must be in the text by now.
  encoder.Finish(out);
  EXPECT_EQ(out, GetParam().text);
}

// The explicit length 6 keeps the closing zero byte, which a plain C string would lose.
INSTANTIATE_TEST_SUITE_P(
    Transcript, TranscriptRules,
    testing::Values(TranscriptCase{"LineEnd", "ab\r\ncd\r\n", "ab\ncd\n"},
                    TranscriptCase{"LoneReturn", "ab\rcd", "ab\rcd"},
                    TranscriptCase{"ReturnTwice", "a\r\r\nb", "a\r\nb"},
                    TranscriptCase{"ReturnAtEnd", "abc\r", "abc\r"},
                    TranscriptCase{"ControlCodes", std::string("\x07\x08\t\n\x1b\x00", 6),
                                   std::string("\x07\x08\t\n\x1b\x00", 6)},
                    TranscriptCase{"Glyphs", "\x7F\xB3\xDB\x80", "\u2302\u2502\u2588\u00C7"}),
    [](const testing::TestParamInfo<TranscriptCase>& info) { return info.param.name; });

}  // namespace
}  // namespace pc
