// The console's keyboard, speaker and delay.
#include "port/cpu.h"
#include "virtualpc/devices/speaker.h"
#include "port/console.h"
#include "virtualpc/runtime/run_state.h"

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
void Sound(unsigned hertz) { pc::SpeakerOn(hertz); }
void NoSound() { pc::SpeakerOff(); }

}  // namespace rt
