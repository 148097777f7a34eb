// Interrupt 16h: keys from the BIOS buffer and the shift flags.
#include <cstdint>

#include "virtualpc/bios/bios.h"
#include "virtualpc/bios/key_buffer.h"
#include "virtualpc/bios/key_translate.h"
#include "virtualpc/cpu/diagnostics.h"
#include "virtualpc/cpu/dos_busy.h"
#include "virtualpc/cpu/power.h"
#include "virtualpc/devices/lowmem.h"

namespace pc {
namespace {

// Empty status polls a caller may make within one timer tick before the service takes it
// for a program that only spins waiting for a key.
constexpr int EmptyPollsBeforeHalt = 2;

std::uint32_t polledTick = 0;
int emptyPollsThisTick = 0;

std::uint32_t TickCount() {
  return std::uint32_t(LowWord(BiosDataSegment, BdaTickCount)) |
         (std::uint32_t(LowWord(BiosDataSegment, BdaTickCount + 2)) << 16);
}

// A program that polls the key status again and again within one tick is spinning: halt
// until the next interrupt (a key, the tick, any device) instead. The polling task keeps the
// processor as it would have while spinning, every interrupt is taken as before, and a task
// switch happens at the same ticks; only the spin's host time is given back. Never with IF
// clear (nothing would wake it), inside an interrupt handler, or while DOS is busy: DOS's
// own waiting paces itself and gives other tasks their windows; nor where a halt advances
// a simulated clock, which would change what the caller sees.
bool SpinningOnStatus(Word callerFlags) {
  const std::uint32_t tick = TickCount();
  if (tick != polledTick) {
    polledTick = tick;
    emptyPollsThisTick = 0;
  }
  if (++emptyPollsThisTick <= EmptyPollsBeforeHalt) return false;
  return (callerFlags & InterruptFlag) && *DosBusyByte == 0 && !HaltAdvancesClock() &&
         InterruptDepth() == 0;
}

void ResetStatusPolls() { emptyPollsThisTick = 0; }

bool ReportKeyStatus(Registers& r) {
  if (BiosKeyBufferEmpty()) {
    r.SetZero(true);  // AX stays as the caller left it
    return false;
  }
  r.ax = PeekKeyInBuffer();
  r.SetZero(false);
  ResetStatusPolls();
  return true;
}

void KeyStatusService(Registers& r, Word callerFlags) {
  DisableInterrupts();
  if (ReportKeyStatus(r) || !SpinningOnStatus(callerFlags)) return;
  EnableInterrupts();
  HaltUntilInterrupt();
  DisableInterrupts();
  ReportKeyStatus(r);
}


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
  const Word callerFlags = r.flags;  // as the INT pushed them
  Word flags = SaveFlags();
  switch (r.AH()) {
    case 0x00:
    case 0x10:
      r.ax = WaitForKey();
      r.SetZero(false);
      break;
    case 0x01:
    case 0x11:
      KeyStatusService(r, callerFlags);
      break;
    case 0x02:
      r.SetAL(*LowMem(BiosDataSegment, BdaShiftFlags));
      break;
    case 0x12:
      r.SetAL(*LowMem(BiosDataSegment, BdaShiftFlags));
      r.SetAH(ExtendedShiftKeys());
      break;
    case 0x05:  // store a key word as if typed
      DisableInterrupts();
      r.SetAL(StoreKeyInBuffer(r.cx) ? 0 : 1);
      break;
    default:
      break;
  }
  RestoreFlags(flags);
}

}  // namespace pc
