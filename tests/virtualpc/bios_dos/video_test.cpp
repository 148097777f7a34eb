// Interrupt 10h on the text screen, and the screen's snapshot.
#include <atomic>
#include <string>
#include <thread>

#include "virtualpc/devices/screen.h"
#include "virtualpc/devices/speaker.h"
#include "tests/virtualpc/bios_dos/machine_fixture.h"

namespace bios_dos_test {
namespace {

using pc::Byte;
using pc::Word;

// Calls interrupt 10h to move the cursor, write text and scroll windows, then checks the screen
// from several sides: characters through a snapshot, attributes in video memory, the cursor
// through function 03h. The cursor persists between calls, so tests place it before they write.
// Fill gives each row its own letter, which makes moved rows recognisable. The last test takes
// snapshots on a second thread while the screen is being rewritten.
class Video : public MachineTest {
 protected:
  static pc::Registers SetCursor(int row, int column) {
    return Call(0x10, 0x0200, 0, 0, Word((row << 8) | column));
  }
  static void Teletype(const std::string& text) {
    for (char c : text) Call(0x10, Word(0x0E00 | Byte(c)));
  }
  // The snapshot's rows are not treated as terminated strings, so the length is passed explicitly.
  static std::string Row(int row) {
    pc::ScreenSnapshot s;
    pc::SnapshotScreen(s);
    return std::string(reinterpret_cast<const char*>(s.chars[row]), pc::ScreenColumns);
  }
  // A cell is two bytes, character then attribute. For row 24, column 79 the offset is 2 * 1999 +
  // 1 = 3999, the last byte of the screen.
  static Byte AttrAt(int row, int column) { return pc::VideoMemory()[2 * (row * 80 + column) + 1]; }
  // Row 0 becomes all A and row 24 all Y. Function 09h does not move the cursor, so each row needs
  // its own SetCursor, and the cursor ends at row 24, column 0.
  static void Fill(Byte attribute) {
    for (int row = 0; row < pc::ScreenRows; ++row) {
      SetCursor(row, 0);
      Call(0x10, Word(0x0900 | ('A' + row)), attribute, 80);
    }
  }
  static std::pair<int, int> Cursor() {
    pc::Registers r = Call(0x10, 0x0300);
    return {r.DH(), r.DL()};
  }
};

// The text must not exceed 80 characters, as the unsigned subtraction would wrap around.
std::string Padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

TEST_F(Video, PowerOnIsABlankColourScreenWithTheCursorHome) {
  pc::Registers r = Call(0x10, 0x0F00);
  EXPECT_EQ(r.AL(), 3);
  EXPECT_EQ(r.AH(), 80);
  EXPECT_EQ(pc::VideoMemory(), pc::LowMem(0xB800, 0));
  EXPECT_EQ(Row(24), Padded(""));
  EXPECT_EQ(Cursor(), std::make_pair(0, 0));
}

TEST_F(Video, MonochromeModeUsesItsOwnMemoryAndCursor) {
  ASSERT_TRUE(pc::SetVideoMode(7));
  EXPECT_EQ(Call(0x10, 0x0F00).AL(), 7);
  EXPECT_EQ(pc::VideoMemory(), pc::LowMem(0xB000, 0));
  EXPECT_EQ(Call(0x10, 0x0300).cx, 0x0B0C);
  EXPECT_FALSE(pc::SetVideoMode(0x13));
  EXPECT_EQ(Call(0x10, 0x0F00).AL(), 7);
}

TEST_F(Video, CursorShapeRoundTripAndHiding) {
  Call(0x10, 0x0100, 0, 0x0007);
  EXPECT_EQ(Call(0x10, 0x0300).cx, 0x0007);
  pc::ScreenSnapshot s;
  pc::SnapshotScreen(s);
  EXPECT_EQ(s.cursorStart, 0);
  EXPECT_EQ(s.cursorEnd, 7);
  EXPECT_TRUE(s.cursorVisible);
  // Bit 5 of CH, the start line's byte, hides the cursor.
  Call(0x10, 0x0100, 0, 0x2000);
  pc::SnapshotScreen(s);
  EXPECT_FALSE(s.cursorVisible);
}

TEST_F(Video, TeletypeWrapsAtTheRightEdge) {
  SetCursor(3, 78);
  Teletype("xyz");
  EXPECT_EQ(Row(3).substr(78), "xy");
  EXPECT_EQ(Row(4).substr(0, 2), "z ");
  EXPECT_EQ(Cursor(), std::make_pair(4, 1));
}

// Writing in the last cell wraps past the bottom, so everything moves up one row: the A row is
// lost, B becomes row 0, and the Y row with its new mark lands in row 23.
TEST_F(Video, TeletypeScrollsTheWholeScreenAtTheBottom) {
  Fill(0x1E);
  SetCursor(24, 79);
  Teletype("!");
  EXPECT_EQ(Row(0), std::string(80, 'B'));
  EXPECT_EQ(Row(23), std::string(79, 'Y') + "!");
  EXPECT_EQ(Row(24), Padded(""));
  EXPECT_EQ(AttrAt(24, 0), 0x1E) << "the new line takes the attribute at the cursor";
  EXPECT_EQ(Cursor(), std::make_pair(24, 0));
  Teletype("\n");
  EXPECT_EQ(Row(0), std::string(80, 'C'));
}

TEST_F(Video, TeletypeControlCharacters) {
  SetCursor(5, 10);
  std::uint64_t bells = pc::BellsRung();
  // a and b go to columns 10 and 11, two backspaces return to 10 without erasing, and c replaces
  // a. The bell moves nothing, the carriage return puts d in column 0, and the line feed keeps
  // column 1, where e lands in row 6.
  Teletype("ab\b\bc\a\rd\ne");
  EXPECT_EQ(Row(5).substr(0, 12), "d         cb");
  EXPECT_EQ(Row(6).substr(0, 2), " e");
  EXPECT_EQ(pc::BellsRung(), bells + 1);
  EXPECT_EQ(Cursor(), std::make_pair(6, 2));
  SetCursor(7, 0);
  // At column 0 a backspace stays put and does not climb to the row above.
  Teletype("\b");
  EXPECT_EQ(Cursor(), std::make_pair(7, 0));
}

TEST_F(Video, TeletypeKeepsTheCellsAttribute) {
  SetCursor(2, 0);
  Call(0x10, 0x0920, 0x4F, 1);
  Teletype("q");
  EXPECT_EQ(AttrAt(2, 0), 0x4F);
}

// Only five cells remain from column 75, so a count of 500 must stop there. The second call
// replaces two characters and passes attribute 0, which must be ignored.
TEST_F(Video, WriteCharactersRepeatsWithoutMovingTheCursorAndStopsAtTheEnd) {
  SetCursor(24, 75);
  Call(0x10, 0x092A, 0x70, 500);
  Call(0x10, 0x0A2B, 0x00, 2);
  EXPECT_EQ(Row(24).substr(75), "++***");
  EXPECT_EQ(AttrAt(24, 75), 0x70) << "function 0Ah keeps the attribute";
  EXPECT_EQ(Cursor(), std::make_pair(24, 75));
  pc::Registers r = Call(0x10, 0x0800);
  EXPECT_EQ(r.AL(), '+');
  EXPECT_EQ(r.AH(), 0x70);
}

// The position is stored as given, but output is clamped to row 24, column 79. The # therefore
// replaces the ! in the last cell, wraps and scrolls, which leaves it at the end of row 23. Offset
// 4000 is the first byte behind the 25 by 80 cells.
TEST_F(Video, CursorBeyondTheScreenWritesOnItsEdge) {
  Byte after = *pc::LowMem(0xB800, 4000);
  SetCursor(40, 200);
  EXPECT_EQ(Cursor(), std::make_pair(40, 200)) << "kept as placed, as programs hide it so";
  pc::ScreenSnapshot s;
  pc::SnapshotScreen(s);
  EXPECT_FALSE(s.cursorVisible);
  Call(0x10, 0x0921, 0x07, 10);
  EXPECT_EQ(*pc::LowMem(0xB800, 4000), after) << "nothing past the screen";
  EXPECT_EQ(Row(24).substr(78), " !");
  Teletype("#");
  EXPECT_EQ(Row(23).substr(78), " #");
  EXPECT_EQ(Cursor(), std::make_pair(24, 0));
}

struct ScrollCase {
  const char* name;
  Word ax;
  std::string rows[5];  // rows 0..4 of a screen filled with A, B, C ... in columns 10..12
};

class VideoScroll : public Video, public ::testing::WithParamInterface<ScrollCase> {};

// The five characters compared are columns 9 to 13, one more on each side than the window, so a
// scroll that spills sideways shows up. Rows 0 and 4 guard the top and bottom in the same way.
TEST_P(VideoScroll, MovesOnlyTheWindow) {
  Fill(0x07);
  // Window rows 1..3, columns 10..12, blanked in attribute 1Fh.
  Call(0x10, GetParam().ax, 0x1F00, 0x010A, 0x030C);
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(Row(row).substr(9, 5), GetParam().rows[row]) << "row " << row;
    EXPECT_EQ(Row(row)[0], 'A' + row) << "outside the window";
  }
  for (int row = 1; row <= 3; ++row)
    for (int column = 10; column <= 12; ++column)
      if (Row(row)[column] == ' ') {
        EXPECT_EQ(AttrAt(row, column), 0x1F) << row << "," << column;
      }
}

// In UpOne, rows B, C, D of the window become C, D and blank. A count of 0, or one above the
// window's three rows, blanks it whole.
INSTANTIATE_TEST_SUITE_P(
    Windows, VideoScroll,
    ::testing::Values(ScrollCase{"UpOne", 0x0601, {"AAAAA", "BCCCB", "CDDDC", "D   D", "EEEEE"}},
                      ScrollCase{"UpTwo", 0x0602, {"AAAAA", "BDDDB", "C   C", "D   D", "EEEEE"}},
                      ScrollCase{"DownOne", 0x0701, {"AAAAA", "B   B", "CBBBC", "DCCCD", "EEEEE"}},
                      ScrollCase{"ZeroClears", 0x0600, {"AAAAA", "B   B", "C   C", "D   D", "EEEEE"}},
                      ScrollCase{"BeyondHeightClears", 0x0709, {"AAAAA", "B   B", "C   C", "D   D", "EEEEE"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Clipping leaves a window of row 24 alone, so scrolling by one just blanks it, and row 23 keeps
// its X.
TEST_F(Video, ScrollBlanksInTheGivenAttributeAndClipsToTheScreen) {
  Fill(0x07);
  Call(0x10, 0x0601, 0x2E00, 0x1800, 0x3FFF);  // rows 24..63, columns 0..255
  EXPECT_EQ(Row(24), Padded(""));
  EXPECT_EQ(AttrAt(24, 79), 0x2E);
  EXPECT_EQ(Row(23), std::string(80, 'X'));
}

TEST_F(Video, EveryChangeMovesTheVersion) {
  std::uint64_t v = pc::ScreenVersion();
  Teletype("a");
  EXPECT_GT(pc::ScreenVersion(), v);
  v = pc::ScreenVersion();
  SetCursor(1, 1);
  EXPECT_GT(pc::ScreenVersion(), v);
}

// Each update fills the whole screen with one letter; a snapshot taken on another thread
// must never show two letters at once.
TEST_F(Video, SnapshotsFromAnotherThreadNeverShowHalfAnUpdate) {
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, taken{0};
  std::thread frontEnd([&] {
    pc::ScreenSnapshot s;
    while (!done.load()) {
      pc::SnapshotScreen(s);
      ++taken;
      for (int row = 0; row < pc::ScreenRows; ++row)
        for (int column = 0; column < pc::ScreenColumns; ++column)
          if (s.chars[row][column] != s.chars[0][0]) {
            ++torn;
            // Ends the outer loop too, so a torn snapshot is counted once.
            row = pc::ScreenRows;
            break;
          }
    }
  });
  // The other thread may start late, so the rounds go on until at least 50 snapshots were taken.
  for (int round = 0; round < 3000 || taken.load() < 50; ++round) {
    // Lives until the end of the round and so spans the whole fill; the reader must see the screen
    // only before or after it.
    pc::ScreenUpdate update;
    Byte letter = Byte('A' + round % 26);
    for (int cell = 0; cell < pc::ScreenRows * pc::ScreenColumns; ++cell) pc::VideoMemory()[2 * cell] = letter;
  }
  done = true;
  // The join comes before torn is read and before the locals used by the thread go out of scope.
  frontEnd.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace bios_dos_test
