/*
 * Checks two ways of turning screen output into text: a dump of a whole screen and an encoder for
 * a stream of bytes. The dump tests start from a blank screen, change a few cells and compare
 * single rows or the whole file with the expected UTF-8. The transcript cases share one body that
 * puts the bytes in one at a time and then finishes the encoder, since what becomes of a carriage
 * return depends on the byte after it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/host/screendump.h"
#include "platform/host/transcript.h"

namespace pc {
namespace {

// Character cells hold 00h rather than 20h, so the tests also cover the rule that such cells come
// out as spaces.
ScreenSnapshot BlankScreen() {
  ScreenSnapshot screen{};
  std::memset(screen.chars, 0, sizeof screen.chars);
  std::memset(screen.attrs, 0x07, sizeof screen.attrs);
  return screen;
}

// Rows count from 0, so row 3 takes four reads.
std::string Line(const std::string& dump, int row) {
  std::istringstream in(dump);
  std::string line;
  for (int i = 0; i <= row; ++i) std::getline(in, line);
  return line;
}

TEST(ScreenDump, IsTwentyFiveLinesOfEightyGlyphs) {
  ScreenSnapshot screen = BlankScreen();
  std::memcpy(screen.chars[0], "Hello", 5);
  screen.chars[24][79] = 0xDB;  // the last cell, a multi-byte glyph
  screen.chars[3][0] = 0x0A;    // a line feed byte on screen is a glyph, not a line end
  screen.chars[3][1] = 0x0D;
  std::string dump = FormatScreenDump(screen);

  int lines = 0;
  for (char c : dump) lines += c == '\n';
  EXPECT_EQ(lines, 25);
  EXPECT_EQ(dump.back(), '\n');
  EXPECT_EQ(Line(dump, 0), "Hello" + std::string(75, ' '));
  // The two glyphs take several bytes each, so the row is 80 glyphs long but more than 80 bytes.
  EXPECT_EQ(Line(dump, 3), "\u25D9\u266A" + std::string(78, ' '));
  EXPECT_EQ(Line(dump, 24), std::string(79, ' ') + "\u2588");
  EXPECT_EQ(Line(dump, 12), std::string(80, ' ')) << "cells of 00h are spaces";
}

TEST(ScreenDump, ReportsAnUnwritableFile) {
  std::string error;
  EXPECT_FALSE(WriteScreenDump("/nonexistent-dir/screen.txt", BlankScreen(), &error));
  EXPECT_NE(error.find("/nonexistent-dir/screen.txt"), std::string::npos) << error;
}

// On Linux this device can be opened but refuses data with "no space", so the error appears only
// once bytes are written out.
TEST(ScreenDump, ReportsAFullDisk) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  std::string error;
  EXPECT_FALSE(WriteScreenDump("/dev/full", BlankScreen(), &error));
  EXPECT_NE(error.find("No space"), std::string::npos) << error;
}

TEST(ScreenDump, WritesTheFile) {
  // The process number keeps test runs in parallel from sharing a file.
  std::string path = testing::TempDir() + "/dump-" + std::to_string(getpid()) + ".txt";
  ScreenSnapshot screen = BlankScreen();
  screen.chars[1][1] = 0x01;
  std::string error;
  ASSERT_TRUE(WriteScreenDump(path, screen, &error)) << error;
  std::ifstream in(path, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  EXPECT_EQ(contents.str(), FormatScreenDump(screen));
  unlink(path.c_str());
}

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
  encoder.Finish(out);
  EXPECT_EQ(out, GetParam().text);
}

// In ReturnTwice the first return is followed by another return and is kept, while the second
// joins the line feed: CR CR LF becomes CR LF. ControlCodes gives its length because a zero byte
// would otherwise end the string.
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
