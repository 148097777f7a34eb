// The time of day for the random generator's seed: the BIOS tick count since midnight.
#include <ctime>

#include "virtualpc/devices/lowmem.h"

extern "C" int timespec_get(struct timespec* ts, int base) noexcept {
  std::uint32_t ticks = std::uint32_t(pc::LowWord(pc::BiosDataSegment, pc::BdaTickCount)) |
                        std::uint32_t(pc::LowWord(pc::BiosDataSegment, pc::BdaTickCount + 2)) << 16;
  ts->tv_sec = time_t(ticks * 10 / 182);
  ts->tv_nsec = long(ticks * 10 % 182) * 5494505L;
  return base;
}
