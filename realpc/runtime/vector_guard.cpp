// A unit that ends without unhooking (a run-time error inside its set-up, a fault, a missing
// restore) would leave DOS calling into memory the program gives back. The final step of
// every ending puts back each vector that still points into the program; vectors changed by
// DOS or by others stay.
#include "realpc/runtime/vector_guard.h"

#include <cstdint>

#include "port/machine/pcmem.h"
#include "realpc/cpu/segments.h"

namespace rt {
namespace {

constexpr std::uint32_t DataSegmentBytes = 0x10000;
// DOS's own: the return point of the latest execute, set at each and put back at each end.
constexpr int TerminateVector = 0x22;

pc::Word savedTable[256][2];  // offset, segment

std::uint32_t Linear(pc::Word segment, pc::Word offset) { return std::uint32_t(segment) * 16 + offset; }

}  // namespace

void SnapshotVectorTable() {
  pc::Word flags = pc::SaveFlags();
  pc::DisableInterrupts();
  for (int i = 0; i < 256; ++i) {
    savedTable[i][0] = pc::PeekWord({0, pc::Word(i * 4)});
    savedTable[i][1] = pc::PeekWord({0, pc::Word(i * 4 + 2)});
  }
  pc::RestoreFlags(flags);
}

int RestoreVectorTable(pc::Word pspSegment, pc::Byte putBack[256]) {
  const std::uint32_t first = Linear(pspSegment, 0);
  const std::uint32_t end = Linear(pc::DataSegment(), 0) + DataSegmentBytes;
  int n = 0;
  pc::Word flags = pc::SaveFlags();
  pc::DisableInterrupts();
  for (int i = 0; i < 256; ++i) {
    if (i == TerminateVector) continue;
    pc::Word offset = pc::PeekWord({0, pc::Word(i * 4)});
    pc::Word segment = pc::PeekWord({0, pc::Word(i * 4 + 2)});
    std::uint32_t at = Linear(segment, offset);
    if (at < first || at >= end) continue;
    if (offset == savedTable[i][0] && segment == savedTable[i][1]) continue;
    pc::PokeWord({0, pc::Word(i * 4)}, savedTable[i][0]);
    pc::PokeWord({0, pc::Word(i * 4 + 2)}, savedTable[i][1]);
    putBack[n++] = pc::Byte(i);
  }
  pc::RestoreFlags(flags);
  return n;
}

}  // namespace rt
