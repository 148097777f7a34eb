// The BIOS timer handler.
#include "virtualpc/bios/timer.h"

#include <cstdint>

#include "port/machine/cpu.h"
#include "virtualpc/devices/lowmem.h"
#include "port/machine/pic.h"

namespace pc {

namespace {

// 24 hours at 1193182 / 65536 ticks a second.
constexpr std::uint32_t TicksPerDay = 0x1800B0;

std::uint32_t TickCount() {
  return std::uint32_t(LowWord(BiosDataSegment, BdaTickCount)) |
         (std::uint32_t(LowWord(BiosDataSegment, BdaTickCount + 2)) << 16);
}

// The low word goes to the lower address: 1800AFh is stored as 00AFh, then 0018h.
void SetTickCount(std::uint32_t ticks) {
  SetLowWord(BiosDataSegment, BdaTickCount, Word(ticks & 0xFFFF));
  SetLowWord(BiosDataSegment, BdaTickCount + 2, Word(ticks >> 16));
}

void BiosTimerInterrupt(Registers&) {
  std::uint32_t ticks = TickCount() + 1;
  // A count of 1800AFh wraps to 0 here; testing with >= also wraps a stored count already past the
  // day's end.
  if (ticks >= TicksPerDay) {
    ticks = 0;
    *LowMem(BiosDataSegment, BdaMidnight) = 1;
  }
  SetTickCount(ticks);
  // Acknowledged last, so the next IRQ 0 finds this tick's count fully stored.
  SendEndOfInterrupt();
}

}  // namespace

// Leaves the stored count and midnight flag untouched.
void InstallBiosTimer() { SetVectorEntry(0x08, &BiosTimerInterrupt); }

}  // namespace pc
