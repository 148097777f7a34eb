// Interrupt 16h: keys from the BIOS buffer and the shift flags.
#include "platform/bios/bios.h"
#include "platform/bios/key_buffer.h"
#include "platform/bios/key_translate.h"
#include "platform/devices/lowmem.h"

namespace pc {
namespace {


// An idle reader halts the processor: the next interrupt (a key, or the timer) wakes it to
// look again.
Word WaitForKey() {
  for (;;) {
    DisableInterrupts();
    if (!BiosKeyBufferEmpty()) return TakeKeyFromBuffer();
    EnableInterrupts();
    HaltUntilInterrupt();
  }
}

// The extended shift byte of function 12h: both sides' Ctrl and Alt, the keys held down.
Byte ExtendedShiftKeys() {
  Byte keys = *LowMem(BiosDataSegment, BdaShiftKeys);
  Byte status = *LowMem(BiosDataSegment, BdaKeyboardStatus);
  Byte result = Byte(keys & (LeftCtrlDown | LeftAltDown));
  if (status & RightCtrlDown) result |= 0x04;
  if (status & RightAltDown) result |= 0x08;
  result |= Byte(keys & (ScrollLockKeyDown | NumLockKeyDown | CapsLockKeyDown));
  if (keys & SysReqDown) result |= 0x80;
  return result;
}

}  // namespace

void BiosKeyboard(Registers& r) {
  Word flags = SaveFlags();
  switch (r.ah()) {
    case 0x00:
    case 0x10:
      r.ax = WaitForKey();
      r.set_zero(false);
      break;
    case 0x01:
    case 0x11:
      DisableInterrupts();
      if (BiosKeyBufferEmpty()) {
        r.set_zero(true);  // AX stays as the caller left it
      } else {
        r.ax = PeekKeyInBuffer();
        r.set_zero(false);
      }
      break;
    case 0x02:
      r.set_al(*LowMem(BiosDataSegment, BdaShiftFlags));
      break;
    case 0x12:
      r.set_al(*LowMem(BiosDataSegment, BdaShiftFlags));
      r.set_ah(ExtendedShiftKeys());
      break;
    case 0x05:  // store a key word as if typed
      DisableInterrupts();
      r.set_al(StoreKeyInBuffer(r.cx) ? 0 : 1);
      break;
    default:
      break;
  }
  RestoreFlags(flags);
}

}  // namespace pc
