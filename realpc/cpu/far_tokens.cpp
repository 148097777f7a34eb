// Far addresses that travel in the registers record's pointer fields (far_pointers.h): a
// near pointer for the data segment's own bytes, a token above 64 KB for anything else.
#include "realpc/cpu/far_pointers.h"

#include "realpc/cpu/segments.h"

namespace pc {
namespace {

std::uint32_t Linear(FarAddr a) { return std::uint32_t(a.segment) * 16 + a.offset; }
std::uint32_t Pack(FarAddr a) { return std::uint32_t(a.segment) << 16 | a.offset; }

// The data segment's own bytes are reached directly.
bool InDataSegment(FarAddr a) {
  std::uint32_t base = std::uint32_t(DataSegment()) * 16;
  std::uint32_t linear = Linear(a);
  return linear >= base + 16 && linear < base + 0x10000;
}

}  // namespace

void* FarPointerToken(FarAddr at) {
  if (InDataSegment(at)) return reinterpret_cast<void*>(std::uintptr_t(Linear(at) - std::uint32_t(DataSegment()) * 16));
  return reinterpret_cast<void*>(std::uintptr_t(Pack(at)));
}

FarAddr FarAddressOf(const void* pointer) {
  auto value = reinterpret_cast<std::uintptr_t>(pointer);
  if (value > 0xFFFF) return {Word(value >> 16), Word(value & 0xFFFF)};
  return {DataSegment(), Word(value)};
}

}  // namespace pc
