// The text screen lives in low memory, where programs and the BIOS write it directly; the
// front-end thread copies it out with a sequence check instead of a lock, because the CPU
// thread may be interrupted inside an update and must never wait for the front-end.
#include "virtualpc/devices/screen.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "virtualpc/devices/lowmem.h"

namespace pc {
namespace {

constexpr Word ColourVideoSegment = 0xB800;
constexpr Word MonoVideoSegment = 0xB000;
constexpr Word ColourCursorShape = 0x0607;  // start line 6, end line 7
constexpr Word MonoCursorShape = 0x0B0C;
constexpr Byte CursorHiddenBit = 0x20;
constexpr Byte BlankAttribute = 0x07;
constexpr int SnapshotAttempts = 1000;

// Completed changes; a snapshot is consistent when no change began or ended while it copied.
std::atomic<std::uint64_t> changes{0};
// Updates in progress (nested ones counted), so a copy taken meanwhile is retried.
std::atomic<unsigned> openUpdates{0};

// When the CPU thread is inside updates nearly all the time, the reader asks the writer to
// take the copy at the end of its next update, which is the one moment the screen is known
// to be whole; the writer copies without waiting for anybody.
enum HandOver : int { NoneWanted, Wanted, Copying, Ready };
std::atomic<int> handOver{NoneWanted};
ScreenSnapshot handedOver;
constexpr auto HandOverPatience = std::chrono::milliseconds(200);

Word SegmentOf(Byte mode) { return mode == 7 ? MonoVideoSegment : ColourVideoSegment; }

void CopyScreen(ScreenSnapshot& out) {
  const Byte* cells = VideoMemory();
  for (int row = 0; row < ScreenRows; ++row) {
    for (int column = 0; column < ScreenColumns; ++column) {
      const Byte* cell = cells + 2 * (row * ScreenColumns + column);
      out.chars[row][column] = cell[0];
      out.attrs[row][column] = cell[1];
    }
  }
  Word position = LowWord(BiosDataSegment, BdaCursorPos);
  Word shape = LowWord(BiosDataSegment, BdaCursorShape);
  out.cursorColumn = position & 0xFF;
  out.cursorRow = position >> 8;
  out.cursorStart = Byte(shape >> 8);
  out.cursorEnd = Byte(shape & 0xFF);
  out.cursorVisible = !(out.cursorStart & CursorHiddenBit) && out.cursorRow < ScreenRows &&
                      out.cursorColumn < ScreenColumns;
  out.mode = VideoMode();
}

}  // namespace

Byte VideoMode() { return *LowMem(BiosDataSegment, BdaVideoMode); }

Byte* VideoMemory() { return LowMem(SegmentOf(VideoMode()), 0); }

bool SetVideoMode(Byte mode) {
  if (mode != 3 && mode != 7) return false;
  ScreenUpdate update;
  *LowMem(BiosDataSegment, BdaVideoMode) = mode;
  SetLowWord(BiosDataSegment, BdaColumns, ScreenColumns);
  SetLowWord(BiosDataSegment, BdaPageSize, 2 * ScreenColumns * ScreenRows);
  *LowMem(BiosDataSegment, BdaActivePage) = 0;
  SetLowWord(BiosDataSegment, BdaCrtcBase, mode == 7 ? 0x3B4 : 0x3D4);
  *LowMem(BiosDataSegment, BdaLastRow) = ScreenRows - 1;
  Byte* cells = VideoMemory();
  for (int i = 0; i < ScreenColumns * ScreenRows; ++i) {
    cells[2 * i] = ' ';
    cells[2 * i + 1] = BlankAttribute;
  }
  for (Word page = 0; page < 8; ++page) SetLowWord(BiosDataSegment, Word(BdaCursorPos + 2 * page), 0);
  SetLowWord(BiosDataSegment, BdaCursorShape, mode == 7 ? MonoCursorShape : ColourCursorShape);
  return true;
}

void MarkScreenChanged() { changes.fetch_add(1, std::memory_order_release); }

std::uint64_t ScreenVersion() { return changes.load(std::memory_order_acquire); }

ScreenUpdate::ScreenUpdate() { openUpdates.fetch_add(1, std::memory_order_seq_cst); }

ScreenUpdate::~ScreenUpdate() {
  if (openUpdates.load(std::memory_order_relaxed) == 1) {
    int wanted = Wanted;
    if (handOver.compare_exchange_strong(wanted, Copying)) {
      CopyScreen(handedOver);
      handOver.store(Ready, std::memory_order_release);
    }
  }
  changes.fetch_add(1, std::memory_order_release);
  openUpdates.fetch_sub(1, std::memory_order_release);
}

namespace {

bool TryCopy(ScreenSnapshot& out) {
  std::uint64_t before = changes.load(std::memory_order_acquire);
  if (openUpdates.load(std::memory_order_acquire) != 0) return false;
  CopyScreen(out);
  std::atomic_thread_fence(std::memory_order_acquire);
  return openUpdates.load(std::memory_order_relaxed) == 0 &&
         changes.load(std::memory_order_relaxed) == before;
}

// The writer's copy. If no update ends within the patience (the CPU thread stopped inside
// one), the request is withdrawn and a direct copy is the best there is.
bool CopyHandedOver(ScreenSnapshot& out) {
  handOver.store(Wanted, std::memory_order_release);
  auto deadline = std::chrono::steady_clock::now() + HandOverPatience;
  while (handOver.load(std::memory_order_acquire) != Ready) {
    if (std::chrono::steady_clock::now() > deadline) {
      int wanted = Wanted;
      if (handOver.compare_exchange_strong(wanted, NoneWanted)) return false;
    }
    std::this_thread::yield();
  }
  out = handedOver;
  handOver.store(NoneWanted, std::memory_order_release);
  return true;
}

}  // namespace

void SnapshotScreen(ScreenSnapshot& out) {
  for (int attempt = 0; attempt < SnapshotAttempts; ++attempt)
    if (TryCopy(out)) return;
  if (!CopyHandedOver(out)) CopyScreen(out);
}

}  // namespace pc
