// Guard wrappers around BIOS and DOS services that a task switch must not interrupt.
// Each sets its bit in the BIOS-busy bits while the service it wraps runs; SwitchAllowed
// refuses timer switches while any bit is set.
#include <array>
#include <utility>

#include "kernel/internal.h"
#include "port/machine/cpu.h"

namespace kernel {

namespace {

enum class Entry {
  Interrupt,    // the service returns with iret: call it as an interrupt
  FarReturn,    // 25h/26h return with a far return and leave the flags word
  PrintScreen,  // 05h: re-entered while busy, it goes straight to the old handler
};

struct Guard {
  pc::Byte vector;
  std::uint16_t bit;
  Entry entry;
  bool onlyDos10;  // hooked only when DOS reports version 10 or later
};

// In the order they are hooked.
constexpr Guard Guards[] = {
    {0x05, BusyPrintScreen, Entry::PrintScreen, false},
    {0x13, BusyDisk, Entry::Interrupt, false},
    {0x16, BusyKeyboard, Entry::Interrupt, false},
    {0x25, BusyAbsRead, Entry::FarReturn, false},
    {0x26, BusyAbsWrite, Entry::FarReturn, false},
    {0x33, BusyMouse, Entry::Interrupt, false},
    {0x75, BusyCoprocessor, Entry::Interrupt, false},
    {0x10, BusyVideo, Entry::Interrupt, true},
    {0x14, BusySerial, Entry::Interrupt, true},
    {0x17, BusyPrinter, Entry::Interrupt, true},
};
constexpr std::size_t GuardCount = sizeof Guards / sizeof Guards[0];

constexpr std::uint16_t Dos10 = 0x0A00;

pc::InterruptHandler PreviousHandler[GuardCount] = {};

bool Hooked(const Guard& g) { return !g.onlyDos10 || DosVersion >= Dos10; }

// Registers and flags pass through unchanged in both directions, so results in carry and
// zero reach the caller.
template <std::size_t I>
void GuardWrapper(pc::Registers& r) {
  constexpr Guard g = Guards[I];
  pc::InterruptHandler previous = PreviousHandler[I];
  if constexpr (g.entry == Entry::PrintScreen) {
    pc::DisableInterrupts();
    if (KernelFlags.biosBusy & g.bit) {
      previous(r);
      return;
    }
    KernelFlags.biosBusy = std::uint16_t(KernelFlags.biosBusy | g.bit);
    pc::CallHandler(previous, r);
    pc::DisableInterrupts();
    KernelFlags.biosBusy = std::uint16_t(KernelFlags.biosBusy & ~g.bit);
  } else {
    KernelFlags.biosBusy = std::uint16_t(KernelFlags.biosBusy | g.bit);
    if constexpr (g.entry == Entry::FarReturn) {
      previous(r);  // a far call without pushing flags
    } else {
      pc::CallHandler(previous, r);
    }
    KernelFlags.biosBusy = std::uint16_t(KernelFlags.biosBusy & ~g.bit);
  }
}

template <std::size_t... I>
constexpr auto MakeWrappers(std::index_sequence<I...>) {
  return std::array<pc::InterruptHandler, GuardCount>{GuardWrapper<I>...};
}
constexpr auto Wrappers = MakeWrappers(std::make_index_sequence<GuardCount>{});

}  // namespace

void InstallGuards() {
  for (std::size_t i = 0; i < GuardCount; ++i) {
    if (!Hooked(Guards[i])) continue;
    PreviousHandler[i] = GetVector(Guards[i].vector);
    SetVector(Guards[i].vector, Wrappers[i]);
  }
}

void RestoreGuards() {
  for (std::size_t i = 0; i < GuardCount; ++i) {
    if (Hooked(Guards[i])) SetVector(Guards[i].vector, PreviousHandler[i]);
  }
}

}  // namespace kernel
