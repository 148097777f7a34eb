// The speaker: counter 2 of the timer in square-wave mode, its gate and output in port 61h.
#include "virtualpc/devices/speaker.h"

#include "virtualpc/devices/ports.h"
#include "port/runtime/console.h"

namespace pc {
namespace {

constexpr Word TimerCommand = 0x43;
constexpr Word Counter2 = 0x42;
constexpr Word SpeakerControl = 0x61;
constexpr Byte Counter2SquareWave = 0xB6;
constexpr std::uint32_t TimerClock = 1193182;

}  // namespace

void SpeakerOn(unsigned hertz) {
  if (hertz < 19) hertz = 19;  // the divisor must fit 16 bits
  Word divisor = Word(TimerClock / hertz);
  Word flags = SaveFlags();
  DisableInterrupts();
  OutPort(TimerCommand, Counter2SquareWave);
  OutPort(Counter2, Byte(divisor & 0xFF));
  OutPort(Counter2, Byte(divisor >> 8));
  OutPort(SpeakerControl, Byte(InPort(SpeakerControl) | 0x03));
  RestoreFlags(flags);
}

void SpeakerOff() { OutPort(SpeakerControl, Byte(InPort(SpeakerControl) & ~0x03)); }

void RingBell() {
  SpeakerOn(800);
  rt::Delay(100);
  SpeakerOff();
}

}  // namespace pc
