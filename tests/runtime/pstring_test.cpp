// Length-prefixed strings, block move and fill, upper-casing.
#include "port/runtime/pstring.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rt::PString;

// Checks the strings against their limit of 255 characters, set by the length byte, and the byte
// helpers at their edges. Literals and std::string convert to PString, cutting what does not fit.
// The index operator counts from 0, whereas Copy counts from 1.
TEST(PString, ConstructionAndConcatenationStopAt255) {
  std::string long300(300, 'x');
  EXPECT_EQ(PString(long300).length, 255);
  PString a(std::string(200, 'a'));
  PString joined = rt::Concat(a, PString(std::string(100, 'b')));
  EXPECT_EQ(joined.length, 255);
  EXPECT_EQ(joined[199], 'a');
  EXPECT_EQ(joined[200], 'b');
  EXPECT_EQ(rt::Concat("ab", "cd").view(), "abcd");
  EXPECT_EQ(rt::Concat("", "").length, 0);
}

struct CopyCase {
  int index, count;
  const char* result;
};

TEST(PString, CopyCountsFromOneAndCutsAtTheEnds) {
  const PString s("abcdef");
  // A start below 1 counts as 1 with the count unchanged, so {-5, 2} gives two characters; a start
  // past the end or a count below 1 gives none.
  const CopyCase cases[] = {
      {1, 3, "abc"}, {4, 10, "def"}, {6, 1, "f"}, {7, 1, ""}, {300, 5, ""},
      {0, 2, "ab"},  {-5, 2, "ab"},  {2, 0, ""},  {2, -1, ""},
  };
  for (const CopyCase& c : cases) {
    EXPECT_EQ(rt::Copy(s, c.index, c.count).view(), c.result) << c.index << "," << c.count;
  }
}

TEST(PString, ComparisonIsByUnsignedBytesWithPrefixesFirst) {
  EXPECT_EQ(PString("abc"), PString("abc"));
  EXPECT_FALSE(PString("abc") == PString("abd"));
  EXPECT_LT(PString("ab"), PString("abc"));
  EXPECT_LT(PString(""), PString("a"));
  // As a signed char, 80h would be negative and sort before z.
  EXPECT_LT(PString("z"), PString("\x80"));  // 80h sorts after the ASCII letters
  EXPECT_GT(PString("b"), PString("abc"));
}

TEST(PString, UpCaseChangesOnlyAToZ) {
  // Includes the characters just outside a to z and A to Z.
  const char in[] = "az{`@[AZ09 \x84\x81";
  const char out[] = "AZ{`@[AZ09 \x84\x81";
  for (std::size_t i = 0; i + 1 < sizeof in; ++i) EXPECT_EQ(rt::UpCase(in[i]), out[i]) << i;
}

TEST(PString, BlockMoveHandlesOverlapInBothDirections) {
  char up[] = "0123456789";
  // Copying from the front would reread bytes already overwritten and give 0101010189.
  rt::BlockMove(up, up + 2, 6);
  EXPECT_STREQ(up, "0101234589");
  char down[] = "0123456789";
  rt::BlockMove(down + 2, down, 6);
  EXPECT_STREQ(down, "2345676789");
  char fill[6] = "aaaaa";
  rt::BlockFill(fill + 1, 3, 'z');
  EXPECT_STREQ(fill, "azzza");
  rt::BlockFill(fill, 0, 'q');
  rt::BlockMove(up, fill, 0);
  EXPECT_STREQ(fill, "azzza");
}

}  // namespace
