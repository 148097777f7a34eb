// Interrupt 09h: one scan code from the controller into the shift flags and the buffer.
// The translation's state lives in the data area, where programs read (and may change) it.
#include "virtualpc/bios/bios.h"
#include "virtualpc/bios/key_buffer.h"
#include "virtualpc/bios/key_translate.h"
#include "virtualpc/devices/lowmem.h"
#include "virtualpc/devices/ports.h"
#include "port/machine/pic.h"
#include "virtualpc/devices/speaker.h"

namespace pc {
namespace {

constexpr Byte BreakSeen = 0x80;

KeyboardState LoadState() {
  return {*LowMem(BiosDataSegment, BdaShiftFlags), *LowMem(BiosDataSegment, BdaShiftKeys),
          *LowMem(BiosDataSegment, BdaKeyboardStatus)};
}

void SaveState(const KeyboardState& s) {
  *LowMem(BiosDataSegment, BdaShiftFlags) = s.shift;
  *LowMem(BiosDataSegment, BdaShiftKeys) = s.shiftKeys;
  *LowMem(BiosDataSegment, BdaKeyboardStatus) = s.status;
}

// Print Screen and Ctrl-Break run their interrupts after the acknowledge, so that keys go
// on arriving while they work.
void AcknowledgeThenCall(Byte vector) {
  SendEndOfInterrupt();
  Registers r;
  Interrupt(vector, r);
}

}  // namespace

void BiosKeyboardIrq(Registers&) {
  Byte code = InPort(0x60);
  KeyboardState state = LoadState();
  KeyResult result = TranslateScanCode(state, code);
  SaveState(state);
  switch (result.action) {
    case KeyAction::StoreKey:
      if (!StoreKeyInBuffer(result.key)) RingBell();
      break;
    case KeyAction::Break:
      ResetKeyBuffer();
      StoreKeyInBuffer(result.key);
      *LowMem(BiosDataSegment, BdaBreakFlag) |= BreakSeen;
      AcknowledgeThenCall(0x1B);
      return;
    case KeyAction::PrintScreen:
      AcknowledgeThenCall(0x05);
      return;
    case KeyAction::None:
      break;
  }
  SendEndOfInterrupt();
}

}  // namespace pc
