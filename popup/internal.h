// The popup unit's own state and helpers, shared by its source files. Tests reach them
// too; programs use popup.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/kernel.h"
#include "port/machine/cpu.h"
#include "port/machine/stack.h"
#include "port/runtime/exit.h"
#include "popup/popup.h"

namespace popup {

// --- Hotkeys -------------------------------------------------------------------------

struct HotkeyEntry {
  kernel::Semaphore sem = nullptr;  // nil until the slot is first used
  std::uint16_t key = 0;            // key word to match
  ShiftState mask = 0;              // ShiftState bits that must all be set
  bool Free() const { return key == 0 && mask == 0; }
};

// Slots 1..20 (entry 0 unused). A slot is filled once and never freed.
extern HotkeyEntry HotkeyTable[HotkeySlots + 1];
extern kernel::Semaphore HotkeyLock;
extern volatile bool HotkeysEnabled;

void ClearHotkeys();
// Wakes the task waiting for this key as its hotkey; false when the key is ordinary.
bool CheckHotkey(std::uint16_t key, ShiftState shift);

// --- The keyboard ring ---------------------------------------------------------------

struct KeyRingRec {
  PopupKey slots[KeyRingSize] = {};
  std::uint16_t readIndex = 0;
  std::uint16_t writeIndex = 0;
};
extern KeyRingRec KeyRing;
extern kernel::Semaphore KeyRingLock;    // 1 when free
extern kernel::Semaphore KeysAvailable;  // keys in the ring
extern kernel::Semaphore SlotsFree;      // one above the ring's capacity when empty

// A key taken from the BIOS: fires its hotkey, or is stored, or dropped. Never waits.
void HandleKey(std::uint16_t key, ShiftState shift);
// The next key without taking it, and whether there is one at all: unlike PeekKey's 0, this
// tells an empty ring from a stored key that is 0 as a whole (key word 0, no shift down).
bool PeekNextKey(PopupKey& k);

// --- The keyboard hook ---------------------------------------------------------------

// Non-zero while the keyboard interrupt or PollKeyboard drains keys, and while the
// vectors change; the kernel's SwitchInhibit points here once hooked.
extern volatile std::uint8_t Int09Busy;

inline constexpr std::size_t Int09StackSize = 4096;
struct Int09StackRec {
  pc::Stack stack;         // laid out as the machine lays out every stack it allocates
  std::size_t bytes = 0;   // the whole allocation
  void* top = nullptr;     // where the stack starts, growing down
};
extern Int09StackRec Int09Stack;
// Bytes the stack really takes from the heap, guard and machine's room included.
std::size_t Int09StackAllocation();

extern kernel::KernelFlagsRec* KernelFlagsPtr;
extern pc::InterruptHandler OldInt09;
extern pc::InterruptHandler OldInt16;
extern bool Hooked;

// The BIOS shift word with bit 10 meaning right Ctrl.
ShiftState ReadShiftState();
void DrainKeys();
void Int09Handler(pc::Registers& r);
void Int16Handler(pc::Registers& r);
void HookKeyboard();
void UnhookKeyboard();

// --- Initialisation and the system dump ----------------------------------------------

extern std::uint8_t SysDumpSlot;
extern rt::ExitProcedure SavedExitProc;
void PopupExit();
void SysDumpTask(kernel::TaskParam ignored);

rt::PString HexByte(std::uint8_t value);

// --- The DOS task --------------------------------------------------------------------

// What the calling program had before its DOS task ran, put back afterwards.
struct DosStateRec {
  pc::FarAddr diskTransferAddress{};
  bool breakCheck = true;
};
extern DosStateRec DosState;
extern pc::InterruptHandler SavedInt28;
void Int28Handler(pc::Registers& r);
// For the unit's exit procedure: an ending while the DOS task runs puts back vector 28h.
void AbandonDosTask();

// A vector set through DOS with interrupts held off, so no handler sees it half changed.
void SetVectorQuietly(pc::Byte number, pc::InterruptHandler handler);

}  // namespace popup
