// The random generator: in range, and the same sequence on every run unless seeded.
#include "port/runtime/random.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

std::vector<std::uint16_t> Draw(int n, std::uint16_t range) {
  std::vector<std::uint16_t> v;
  for (int i = 0; i < n; ++i) v.push_back(rt::Random(range));
  return v;
}

int Checksum(const std::vector<std::uint16_t>& v) {
  int sum = 0;
  for (std::uint16_t x : v) sum = (sum * 31 + x) % 251;
  return sum;
}

// The child is a fresh run of this program (re-executed, not forked), and this test process
// has not drawn yet either: both must draw the same numbers, which a generator seeded from
// the clock at start-up would not.
TEST(Random, UnseededSequenceIsTheSameInEveryRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(Checksum(Draw(50, 1000))), ::testing::ExitedWithCode(Checksum(Draw(50, 1000))), "");
}

TEST(Random, SameSeedSameSequence) {
  rt::SetRandomSeed(12345);
  auto first = Draw(100, 60000);
  rt::SetRandomSeed(12345);
  EXPECT_EQ(Draw(100, 60000), first);
  rt::SetRandomSeed(12346);
  EXPECT_NE(Draw(100, 60000), first);
}

TEST(Random, ValuesStayInRangeAndCoverIt) {
  std::set<std::uint16_t> seen;
  for (std::uint16_t x : Draw(2000, 8)) {
    EXPECT_LT(x, 8);
    seen.insert(x);
  }
  EXPECT_EQ(seen.size(), 8u);
  EXPECT_EQ(rt::Random(0), 0);
  EXPECT_EQ(rt::Random(1), 0);
}

}  // namespace
