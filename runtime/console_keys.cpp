// The console's keyboard, speaker and delay.
#include "port/machine/cpu.h"
#include "port/machine/io.h"
#include "port/runtime/console.h"
#include "runtime/console_reset.h"

namespace rt {

bool CheckBreak = true;

namespace {

constexpr pc::Byte KeyboardInterrupt = 0x16;
constexpr pc::Byte ReadKeyFunction = 0x00;
constexpr pc::Byte KeyStatusFunction = 0x01;

// An extended key is read as 0 and then its scan code: the second half waits here. Its
// own flag, because a scan code can be 0 too (Ctrl-Break's key word is 0000h).
bool scanCodePending = false;
char pendingScanCode = 0;

pc::Registers KeyboardCall(pc::Byte function) {
  pc::Registers r;
  r.SetAH(function);
  pc::Interrupt(KeyboardInterrupt, r);
  return r;
}

}  // namespace

bool KeyPressed() {
  if (scanCodePending) return true;
  return !KeyboardCall(KeyStatusFunction).Zero();
}

char ReadKey() {
  if (scanCodePending) {
    scanCodePending = false;
    return pendingScanCode;
  }
  pc::Registers r = KeyboardCall(ReadKeyFunction);
  if (r.AL() == 0) {
    scanCodePending = true;
    pendingScanCode = char(r.AH());
  }
  return char(r.AL());
}

void ResetConsoleKeys() { scanCodePending = false; }

void Delay(unsigned milliseconds) { pc::InterruptibleWait(std::uint32_t(milliseconds) * 1000u); }
// The speaker is the timer's counter 2 in square-wave mode, gated onto the speaker by the
// two low bits of port 61h, as on every PC.
namespace {

constexpr pc::Word TimerCommandPort = 0x43;
constexpr pc::Word TimerCounter2Port = 0x42;
constexpr pc::Word SpeakerControlPort = 0x61;
constexpr pc::Byte Counter2SquareWave = 0xB6;  // counter 2, low then high byte, mode 3
constexpr pc::Byte SpeakerGates = 0x03;        // counter 2's gate and its output to the speaker
constexpr std::uint32_t TimerClockHz = 1193182;

}  // namespace

void Sound(unsigned hertz) {
  if (hertz == 0) {
    NoSound();
    return;
  }
  // The divisor must fit 16 bits: below 19 Hz the lowest tone there is.
  std::uint32_t divisor = TimerClockHz / (hertz < 19 ? 19 : hertz);
  pc::InterruptsOff cli;
  pc::OutPort(TimerCommandPort, Counter2SquareWave);
  pc::OutPort(TimerCounter2Port, pc::Byte(divisor & 0xFF));
  pc::OutPort(TimerCounter2Port, pc::Byte(divisor >> 8));
  pc::OutPort(SpeakerControlPort, pc::Byte(pc::InPort(SpeakerControlPort) | SpeakerGates));
}

void NoSound() { pc::OutPort(SpeakerControlPort, pc::Byte(pc::InPort(SpeakerControlPort) & ~SpeakerGates)); }

}  // namespace rt
