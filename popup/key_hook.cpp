// The keyboard interrupt 09h and the keyboard service 16h, hooked over the BIOS.
//
// The keyboard interrupt lets the BIOS read the key first, then moves every key of the
// BIOS buffer into the ring (or to a waiting hotkey task) on its own stack, so the
// interrupted task's stack, however small, needs no room for that work.
#include "port/machine/bda.h"
#include "port/runtime/dosunit.h"
#include "popup/internal.h"

namespace popup {

using namespace kernel;

volatile std::uint8_t Int09Busy = 0;
Int09StackRec Int09Stack;
KernelFlagsRec* KernelFlagsPtr = nullptr;
pc::InterruptHandler OldInt09 = nullptr;
pc::InterruptHandler OldInt16 = nullptr;
bool Hooked = false;

namespace {

constexpr pc::Byte KeyboardIrqVector = 0x09;
constexpr pc::Byte KeyboardServiceVector = 0x16;
constexpr pc::Byte ReadKey = 0x00, KeyStatus = 0x01;
constexpr pc::Byte ReadExtendedKey = 0x10, ExtendedKeyStatus = 0x11;
constexpr ShiftState BiosSysReqBit = 0x0400;
constexpr int StackOverflowError = 202;

// The interrupted code's stack while Int09Stack is in use.
pc::StackPos SavedStackPos = nullptr;

pc::Registers CallOldKeyboardService(pc::Byte function) {
  pc::Registers r;
  r.SetAH(function);
  pc::CallHandler(OldInt16, r);
  return r;
}

// Runs DrainKeys on Int09Stack and comes back to the caller's own stack. Interrupts stay
// off meanwhile: the keyboard controller hands over the next scan code the moment the BIOS
// acknowledges, so the codes of one stroke (a modifier's release right after its key) would
// otherwise reach the shift flags before the key has been taken with the state it was typed
// in. Draining takes microseconds. An overrun of the stack would already have written into
// the heap: the program ends before that spreads.
void DrainOnOwnStack() {
  pc::DisableInterrupts();
  pc::SwitchStacks(&SavedStackPos, Int09Stack.top, DrainKeys);
  if (pc::StackOverrun(Int09Stack.stack)) rt::RunTimeError(StackOverflowError);
}

}  // namespace

std::size_t Int09StackAllocation() { return pc::StackAllocationBytes(Int09StackSize, pc::StackRole::Toolkit); }

void SetVectorQuietly(pc::Byte number, pc::InterruptHandler handler) {
  pc::InterruptsOff cli;
  rt::SetIntVec(number, handler);
}

ShiftState ReadShiftState() {
  ShiftState s = ShiftState(pc::PeekWord(pc::Bda(pc::BdaShiftFlags)) & ~BiosSysReqBit);
  if ((s & CtrlEither) && !(s & LeftCtrl)) s = ShiftState(s | RightCtrl);
  return s;
}

void DrainKeys() {
  for (;;) {
    ShiftState shift = ReadShiftState();
    if (CallOldKeyboardService(KeyStatus).Zero()) return;
    HandleKey(CallOldKeyboardService(ReadKey).ax, shift);
  }
}

// A key that arrives while the kernel is busy stays in the BIOS buffer for the next drain:
// the next keyboard interrupt (the key's own release at the latest) or PollKeyboard.
// Int09Busy is cleared before interrupts come back on at the return, so the next code of
// a burst, already waiting in the controller, finds the handler free.
void Int09Handler(pc::Registers& r) {
  if (Int09Busy != 0 || KernelFlagsPtr->kernelBusy) {
    OldInt09(r);
    return;
  }
  Int09Busy = 1;
  pc::CallHandler(OldInt09, r);  // the BIOS reads the key and acknowledges the interrupt
  DrainOnOwnStack();
  Int09Busy = 0;
}

void PollKeyboard() {
  pc::InterruptsOff cli;
  if (Int09Busy == 0) {
    Int09Busy = 1;
    DrainOnOwnStack();
    Int09Busy = 0;
  }
}

void Int16Handler(pc::Registers& r) {
  switch (r.AH()) {
    case ReadKey:
    case ReadExtendedKey:
      pc::EnableInterrupts();  // the caller may wait here for a key
      r.ax = KeyWord(GetKey());
      r.SetZero(false);
      break;
    case KeyStatus:
    case ExtendedKeyStatus: {
      pc::EnableInterrupts();
      // Ctrl-Break's key word is 0, and stored without a shift key down it is the
      // PopupKey 0: the zero flag follows the ring, not the key's value.
      PopupKey next = 0;
      bool available = PeekNextKey(next);
      if (available) r.ax = KeyWord(next);
      r.SetZero(!available);  // an empty ring leaves AX as the caller had it
      break;
    }
    default:
      pc::CallHandler(OldInt16, r);
      break;
  }
}

void HookKeyboard() {
  Int09Busy = 1;
  SwitchInhibit = &Int09Busy;
  OldInt16 = rt::GetIntVec(KeyboardServiceVector);
  SetVectorQuietly(KeyboardServiceVector, Int16Handler);
  OldInt09 = rt::GetIntVec(KeyboardIrqVector);
  SetVectorQuietly(KeyboardIrqVector, Int09Handler);
  Int09Busy = 0;
}

// Int09Busy stays set, so from now on the timer switches no task.
void UnhookKeyboard() {
  Int09Busy = 1;
  SetVectorQuietly(KeyboardIrqVector, OldInt09);
  SetVectorQuietly(KeyboardServiceVector, OldInt16);
}

}  // namespace popup
