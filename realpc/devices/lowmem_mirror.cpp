// Native pointers that stand for bytes outside the data segment (see lowmem.h): a small
// table of mirror bytes, refreshed at every interrupt entry.
#include "platform/devices/lowmem.h"
#include "realpc/cpu/segments.h"

namespace pc {
namespace {

constexpr int MirrorSlots = 8;

// Slots are taken in order and never given back: the first mirrorsUsed are in use.
FarAddr mirrors[MirrorSlots];
int mirrorsUsed = 0;
Byte mirrorBytes[MirrorSlots];
Byte unmappable = 0;  // every address past the table: reads 0

bool Same(FarAddr a, FarAddr b) { return a.segment == b.segment && a.offset == b.offset; }

std::uint32_t Linear(FarAddr a) { return std::uint32_t(a.segment) * 16 + a.offset; }
std::uint32_t Pack(FarAddr a) { return std::uint32_t(a.segment) << 16 | a.offset; }

// The data segment's own bytes are reached directly.
bool InDataSegment(FarAddr a) {
  std::uint32_t base = std::uint32_t(DataSegment()) * 16;
  std::uint32_t linear = Linear(a);
  return linear >= base + 16 && linear < base + 0x10000;
}

}  // namespace

Byte* LowMem(Word segment, Word offset) {
  FarAddr at{segment, offset};
  if (InDataSegment(at)) {
    return reinterpret_cast<Byte*>(std::uintptr_t(Linear(at) - std::uint32_t(DataSegment()) * 16));
  }
  for (int i = 0; i < mirrorsUsed; ++i) {
    if (Same(mirrors[i], at)) return &mirrorBytes[i];
  }
  if (mirrorsUsed == MirrorSlots) return &unmappable;
  mirrors[mirrorsUsed] = at;
  mirrorBytes[mirrorsUsed] = PeekByte(at);
  return &mirrorBytes[mirrorsUsed++];
}

void* FarPointerToken(FarAddr at) {
  if (InDataSegment(at)) return LowMem(at.segment, at.offset);
  return reinterpret_cast<void*>(std::uintptr_t(Pack(at)));
}

FarAddr FarAddressOf(const void* pointer) {
  auto value = reinterpret_cast<std::uintptr_t>(pointer);
  if (value > 0xFFFF) return {Word(value >> 16), Word(value & 0xFFFF)};
  auto* p = static_cast<const Byte*>(pointer);
  if (p >= mirrorBytes && p < mirrorBytes + mirrorsUsed) return mirrors[p - mirrorBytes];
  return {DataSegment(), Word(reinterpret_cast<std::uintptr_t>(pointer))};
}

void RefreshLowMemMirror() {
  for (int i = 0; i < mirrorsUsed; ++i) mirrorBytes[i] = PeekByte(mirrors[i]);
}

}  // namespace pc
