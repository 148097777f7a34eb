// The speaker makes no host sound: its state is kept for tests and for a front-end that
// rings the terminal bell when BellsRung() moves on. Any thread may read it.
#include "virtualpc/devices/speaker.h"

#include <atomic>

namespace pc {
namespace {

std::atomic<unsigned> frequency{0};
std::atomic<std::uint64_t> tonesStarted{0};
std::atomic<std::uint64_t> bellsRung{0};

}  // namespace

void SpeakerOn(unsigned hertz) {
  if (hertz == 0) {
    SpeakerOff();
    return;
  }
  frequency.store(hertz, std::memory_order_relaxed);
  tonesStarted.fetch_add(1, std::memory_order_relaxed);
}

void SpeakerOff() { frequency.store(0, std::memory_order_relaxed); }

unsigned SpeakerFrequency() { return frequency.load(std::memory_order_relaxed); }

std::uint64_t SpeakerTonesStarted() { return tonesStarted.load(std::memory_order_relaxed); }

void RingBell() { bellsRung.fetch_add(1, std::memory_order_relaxed); }

std::uint64_t BellsRung() { return bellsRung.load(std::memory_order_relaxed); }

}  // namespace pc
