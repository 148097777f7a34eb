// Stand-in devices for the run time's tests: video memory, low memory and the speaker as
// plain arrays and counters.
#include <cstring>

#include "platform/devices/lowmem.h"
#include "platform/devices/screen.h"
#include "platform/devices/speaker.h"

namespace pc {
namespace {
// Keeps the first megabyte as one array, so the screen at B800:0000 and the BIOS cursor word are
// plain bytes in it, and SnapshotScreen sees whatever was stored through LowMem. The speaker and
// bell are a frequency and counters beside it. ResetFakeScreen restores the cells and the cursor
// but leaves the counters running, so a count is useful as a difference between two readings.
Byte lowMemory[0x100000];
std::uint64_t screenVersion = 0;
unsigned frequency = 0;
std::uint64_t tones = 0;
std::uint64_t bells = 0;
}  // namespace

// Wraps at one megabyte: FFFF:0010 comes to 100000h and lands on byte 0.
Byte* LowMem(Word segment, Word offset) { return lowMemory + ((std::uint32_t(segment) << 4) + offset) % sizeof lowMemory; }
// The high byte's offset is cut to 16 bits, so a word at offset FFFFh ends at offset 0 of the same
// segment.
Word LowWord(Word segment, Word offset) { return Word(LowMem(segment, offset)[0] | (LowMem(segment, Word(offset + 1))[0] << 8)); }
void SetLowWord(Word segment, Word offset, Word value) {
  LowMem(segment, offset)[0] = Byte(value);
  LowMem(segment, Word(offset + 1))[0] = Byte(value >> 8);
}

Byte* VideoMemory() { return LowMem(0xB800, 0); }
Byte VideoMode() { return 3; }
void MarkScreenChanged() { ++screenVersion; }
std::uint64_t ScreenVersion() { return screenVersion; }

void SnapshotScreen(ScreenSnapshot& out) {
  const Byte* v = VideoMemory();
  for (int r = 0; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) {
      // Two bytes a cell, character first: with 80 columns, row 1 starts at byte 160.
      out.chars[r][c] = v[2 * (r * ScreenColumns + c)];
      out.attrs[r][c] = v[2 * (r * ScreenColumns + c) + 1];
    }
  }
  Word position = LowWord(BiosDataSegment, BdaCursorPos);
  out.cursorColumn = position & 0xFF;
  out.cursorRow = position >> 8;
  out.cursorStart = 6;
  out.cursorEnd = 7;
  out.cursorVisible = true;
  out.mode = 3;
}

void SpeakerOn(unsigned hertz) {
  frequency = hertz;
  ++tones;
}
void SpeakerOff() { frequency = 0; }
unsigned SpeakerFrequency() { return frequency; }
std::uint64_t SpeakerTonesStarted() { return tones; }
void RingBell() { ++bells; }
std::uint64_t BellsRung() { return bells; }

// A power-on screen: blanks in light grey, cursor top left.
void ResetFakeScreen() {
  Byte* v = VideoMemory();
  for (int i = 0; i < ScreenRows * ScreenColumns; ++i) {
    v[2 * i] = ' ';
    v[2 * i + 1] = 0x07;
  }
  SetLowWord(BiosDataSegment, BdaCursorPos, 0);
}

}  // namespace pc
