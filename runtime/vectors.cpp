// The DOS-services unit's vectors and interrupts, the same on both machines: get and set a
// vector through DOS, the software-interrupt calls, and the swap of the vectors the run
// time saved when the program started.
#include "port/runtime/dosunit.h"

#include "runtime/start.h"

namespace rt {
namespace {

constexpr pc::Byte DosInterrupt = 0x21;
constexpr pc::Byte GetVectorFunction = 0x35;
constexpr pc::Byte SetVectorFunction = 0x25;

constexpr pc::Byte SwappedVectors[] = {0x00, 0x02, 0x1B, 0x21, 0x23, 0x24, 0x34, 0x35, 0x36, 0x37,
                                       0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x75};
constexpr std::size_t SwappedCount = sizeof SwappedVectors;
pc::InterruptHandler savedVectors[SwappedCount] = {};

}  // namespace

pc::InterruptHandler GetIntVec(pc::Byte number) {
  pc::Registers r;
  r.SetAH(GetVectorFunction);
  r.SetAL(number);
  MsDos(r);
  return r.vector;
}

void SetIntVec(pc::Byte number, pc::InterruptHandler handler) {
  pc::Registers r;
  r.SetAH(SetVectorFunction);
  r.SetAL(number);
  r.vector = handler;
  MsDos(r);
}

void Intr(pc::Byte number, pc::Registers& r) { pc::Interrupt(number, r); }
void MsDos(pc::Registers& r) { Intr(DosInterrupt, r); }

void SaveStartupVectors() {
  for (std::size_t i = 0; i < SwappedCount; ++i) savedVectors[i] = pc::VectorEntry(SwappedVectors[i]);
}

// Done with interrupts off, so no handler ever finds the table half swapped.
void SwapVectors() {
  pc::InterruptsOff cli;
  for (std::size_t i = 0; i < SwappedCount; ++i) {
    pc::InterruptHandler current = pc::VectorEntry(SwappedVectors[i]);
    pc::SetVectorEntry(SwappedVectors[i], savedVectors[i]);
    savedVectors[i] = current;
  }
}

}  // namespace rt
