// The small-terminal notice: it fits the terminal it is shown in, and says as much as fits.
#include "hosttools/terminal_view.h"

#include <gtest/gtest.h>

namespace hosttools {
namespace {

struct NoticeCase {
  int columns, rows;
  const char* notice;
};

class SizeNoticeFits : public testing::TestWithParam<NoticeCase> {};

TEST_P(SizeNoticeFits, TheLongestFormThatFits) {
  const NoticeCase& c = GetParam();
  std::string notice = SizeNotice(c.columns, c.rows);
  EXPECT_EQ(notice, c.notice);
  EXPECT_LE(int(notice.size()), c.columns);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, SizeNoticeFits,
    testing::Values(
        // Wide enough for the whole sentence (73 characters).
        NoticeCase{79, 24, "the terminal is 79x24, the PC's screen 80x25; Ctrl-] v shows its other end"},
        NoticeCase{79, 30, "the terminal is 79x30, the PC's screen 80x25"},
        NoticeCase{80, 24, "the terminal is 80x24, the PC's screen 80x25; Ctrl-] v shows its other end"},
        // 70 columns cut the sentence after "its other": the shorter form keeps the key.
        NoticeCase{70, 24, "terminal 70x24, PC screen 80x25; Ctrl-] v: other end"},
        NoticeCase{52, 24, "terminal 52x24, PC screen 80x25; Ctrl-] v: other end"},
        NoticeCase{51, 24, "terminal 51x24 < 80x25; Ctrl-] v"},
        NoticeCase{40, 30, "terminal 40x30, PC screen 80x25"},
        NoticeCase{20, 10, "20x10 < 80x25"},
        NoticeCase{8, 5, "8x5 < 80"}));

}  // namespace
}  // namespace hosttools
