// A unit that ends without unhooking (a run-time error inside its set-up, a fault) would
// leave DOS calling into freed memory. The final step of every ending puts back each vector
// that still points into this program's code; vectors changed by DOS or by others stay.
#include "realpc/runtime/vector_guard.h"

#include "port/machine/pcmem.h"
#include "realpc/cpu/segments.h"

namespace rt {
namespace {

pc::Word savedTable[256][2];  // offset, segment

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

void RestoreVectorTable() {
  pc::Word code = pc::CodeSegment();
  pc::Word flags = pc::SaveFlags();
  pc::DisableInterrupts();
  for (int i = 0; i < 256; ++i) {
    if (pc::PeekWord({0, pc::Word(i * 4 + 2)}) != code) continue;
    pc::PokeWord({0, pc::Word(i * 4)}, savedTable[i][0]);
    pc::PokeWord({0, pc::Word(i * 4 + 2)}, savedTable[i][1]);
  }
  pc::RestoreFlags(flags);
}

}  // namespace rt
