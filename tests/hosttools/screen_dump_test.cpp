// Screen dumps: 25 lines of 80 glyphs, and the file that holds them.
#include "hosttools/screen_dump.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace hosttools {
namespace {

// Cells start as 00h, which the dump shows as spaces.
struct Screen {
  std::uint8_t chars[DumpRows][DumpColumns] = {};
};

// Rows count from 0, and the line comes back without its line end.
std::string Line(const std::string& dump, int row) {
  std::istringstream in(dump);
  std::string line;
  for (int i = 0; i <= row; ++i) std::getline(in, line);
  return line;
}

TEST(ScreenDump, IsTwentyFiveLinesOfEightyGlyphs) {
  Screen screen;
  // Copies five bytes, leaving out the terminator; the other 75 cells of the row stay 00h.
  std::memcpy(screen.chars[0], "Hello", 5);
  screen.chars[24][79] = 0xDB;  // the last cell, a multi-byte glyph
  screen.chars[3][0] = 0x0A;    // a line feed byte on screen is a glyph, not a line end
  screen.chars[3][1] = 0x0D;
  std::string dump = FormatScreenDump(screen.chars);

  int lines = 0;
  // Counting bytes is enough, because no multi-byte UTF-8 sequence contains 0Ah. If the 0Ah cell
  // were written raw, there would be 26.
  for (char c : dump) lines += c == '\n';
  EXPECT_EQ(lines, 25);
  EXPECT_EQ(dump.back(), '\n');
  EXPECT_EQ(Line(dump, 0), "Hello" + std::string(75, ' '));
  EXPECT_EQ(Line(dump, 3), "\u25D9\u266A" + std::string(78, ' '));
  EXPECT_EQ(Line(dump, 24), std::string(79, ' ') + "\u2588");
  EXPECT_EQ(Line(dump, 12), std::string(80, ' ')) << "cells of 00h are spaces";
}

TEST(ScreenDump, ReportsAnUnwritableFile) {
  std::string error;
  // The directory does not exist, so the file cannot be created, and the message must name the
  // path.
  EXPECT_FALSE(WriteScreenDump("/nonexistent-dir/screen.txt", Screen().chars, &error));
  EXPECT_NE(error.find("/nonexistent-dir/screen.txt"), std::string::npos) << error;
}

TEST(ScreenDump, ReportsAFullDisk) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  std::string error;
  // On Linux this device opens normally and fails writes with "No space left on device", so the
  // failure comes after a successful open.
  EXPECT_FALSE(WriteScreenDump("/dev/full", Screen().chars, &error));
  EXPECT_NE(error.find("No space"), std::string::npos) << error;
}

TEST(ScreenDump, WritesTheFile) {
  std::string path = testing::TempDir() + "/dump-" + std::to_string(getpid()) + ".txt";
  Screen screen;
  screen.chars[1][1] = 0x01;
  std::string error;
  ASSERT_TRUE(WriteScreenDump(path, screen.chars, &error)) << error;
  // Binary mode keeps the bytes as stored, so the comparison covers the whole file exactly, line
  // ends included.
  std::ifstream in(path, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  EXPECT_EQ(contents.str(), FormatScreenDump(screen.chars));
  unlink(path.c_str());
}

}  // namespace
}  // namespace hosttools
