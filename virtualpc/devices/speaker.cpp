// The speaker behind port 61h: a tone sounds while both gate bits are set, at the rate of
// counter 2's divisor.
#include "virtualpc/devices/speaker.h"

#include <atomic>

#include "virtualpc/devices/ports.h"

namespace pc {
namespace {

constexpr Word ControlPort = 0x61;
constexpr Byte Gates = 0x03;  // counter 2's gate and its output to the speaker
constexpr std::uint32_t TimerClockHz = 1193182;

std::atomic<unsigned> frequency{0};
std::atomic<std::uint64_t> tonesStarted{0};
std::atomic<std::uint64_t> bellsRung{0};
std::uint32_t divisor = 65536;
Byte control = 0;

// Rounded to the nearest hertz.
unsigned Tone() { return unsigned((TimerClockHz + divisor / 2) / divisor); }

void Update() {
  const unsigned now = (control & Gates) == Gates ? Tone() : 0;
  if (now != 0 && frequency.load(std::memory_order_relaxed) == 0) {
    tonesStarted.fetch_add(1, std::memory_order_relaxed);
  }
  frequency.store(now, std::memory_order_relaxed);
}

class SpeakerControl final : public PortDevice {
 public:
  Byte In(Word) override { return control; }
  void Out(Word, Byte value) override {
    control = value;
    Update();
  }
};

SpeakerControl speakerControl;

}  // namespace

void SpeakerPowerOn() {
  control = 0;
  divisor = 65536;
  frequency.store(0, std::memory_order_relaxed);
  AttachPorts(ControlPort, 1, &speakerControl);
}

void SetSpeakerDivisor(std::uint32_t value) {
  divisor = value == 0 ? 65536 : value;
  if (frequency.load(std::memory_order_relaxed) != 0) Update();
}

unsigned SpeakerFrequency() { return frequency.load(std::memory_order_relaxed); }

std::uint64_t SpeakerTonesStarted() { return tonesStarted.load(std::memory_order_relaxed); }

void RingBell() { bellsRung.fetch_add(1, std::memory_order_relaxed); }

std::uint64_t BellsRung() { return bellsRung.load(std::memory_order_relaxed); }

}  // namespace pc
