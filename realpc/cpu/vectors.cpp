// Interrupt handlers and the vector table on the real PC.
//
// A vector holds a far address. A C++ handler (void(Registers&), a near function) is
// installed through an entry stub of its own (entry.S): the first SetVectorEntry of a
// handler claims a free stub for it for good. A vector that leads elsewhere (the BIOS, DOS,
// another program) reads back as a far trampoline: a C++ handler that calls that address
// as INT would. So a vector read and written back is the same far address, and calling a
// saved handler (CallHandler) is always a plain call.
#include <cstdint>
#include <utility>

#include "port/machine/cpu.h"
#include "port/machine/pcmem.h"
#include "realpc/cpu/fault.h"
#include "realpc/cpu/segments.h"

extern "C" {
// The entry stubs, in slot order (entry.S).
#define OXBOW_STUB(n) void oxbow_isr_##n();
OXBOW_STUB(0) OXBOW_STUB(1) OXBOW_STUB(2) OXBOW_STUB(3) OXBOW_STUB(4) OXBOW_STUB(5)
OXBOW_STUB(6) OXBOW_STUB(7) OXBOW_STUB(8) OXBOW_STUB(9) OXBOW_STUB(10) OXBOW_STUB(11)
OXBOW_STUB(12) OXBOW_STUB(13) OXBOW_STUB(14) OXBOW_STUB(15) OXBOW_STUB(16) OXBOW_STUB(17)
OXBOW_STUB(18) OXBOW_STUB(19) OXBOW_STUB(20) OXBOW_STUB(21) OXBOW_STUB(22) OXBOW_STUB(23)
OXBOW_STUB(24) OXBOW_STUB(25) OXBOW_STUB(26) OXBOW_STUB(27) OXBOW_STUB(28) OXBOW_STUB(29)
OXBOW_STUB(30) OXBOW_STUB(31)
#undef OXBOW_STUB
// The hardware interrupts' entries (entry.S), in slot order after the 32 above.
#define OXBOW_HWSTUB(n) void oxbow_hwisr_##n();
OXBOW_HWSTUB(0) OXBOW_HWSTUB(1) OXBOW_HWSTUB(2) OXBOW_HWSTUB(3) OXBOW_HWSTUB(4) OXBOW_HWSTUB(5)
OXBOW_HWSTUB(6) OXBOW_HWSTUB(7) OXBOW_HWSTUB(8) OXBOW_HWSTUB(9) OXBOW_HWSTUB(10) OXBOW_HWSTUB(11)
OXBOW_HWSTUB(12) OXBOW_HWSTUB(13) OXBOW_HWSTUB(14) OXBOW_HWSTUB(15) OXBOW_HWSTUB(16) OXBOW_HWSTUB(17)
OXBOW_HWSTUB(18) OXBOW_HWSTUB(19) OXBOW_HWSTUB(20) OXBOW_HWSTUB(21) OXBOW_HWSTUB(22) OXBOW_HWSTUB(23)
#undef OXBOW_HWSTUB
}

namespace pc {
namespace {

// Slots 0..31: software interrupts (and handlers of any vector); 32..55: hardware
// interrupts, whose entry passes no registers.
constexpr int SoftwareSlots = 32;
constexpr int StubSlots = SoftwareSlots + 24;
constexpr int FarSlots = 64;

using Stub = void (*)();
const Stub Stubs[StubSlots] = {
    oxbow_isr_0,  oxbow_isr_1,  oxbow_isr_2,  oxbow_isr_3,  oxbow_isr_4,  oxbow_isr_5,
    oxbow_isr_6,  oxbow_isr_7,  oxbow_isr_8,  oxbow_isr_9,  oxbow_isr_10, oxbow_isr_11,
    oxbow_isr_12, oxbow_isr_13, oxbow_isr_14, oxbow_isr_15, oxbow_isr_16, oxbow_isr_17,
    oxbow_isr_18, oxbow_isr_19, oxbow_isr_20, oxbow_isr_21, oxbow_isr_22, oxbow_isr_23,
    oxbow_isr_24, oxbow_isr_25, oxbow_isr_26, oxbow_isr_27, oxbow_isr_28, oxbow_isr_29,
    oxbow_isr_30, oxbow_isr_31,
    oxbow_hwisr_0,  oxbow_hwisr_1,  oxbow_hwisr_2,  oxbow_hwisr_3,  oxbow_hwisr_4,  oxbow_hwisr_5,
    oxbow_hwisr_6,  oxbow_hwisr_7,  oxbow_hwisr_8,  oxbow_hwisr_9,  oxbow_hwisr_10, oxbow_hwisr_11,
    oxbow_hwisr_12, oxbow_hwisr_13, oxbow_hwisr_14, oxbow_hwisr_15, oxbow_hwisr_16, oxbow_hwisr_17,
    oxbow_hwisr_18, oxbow_hwisr_19, oxbow_hwisr_20, oxbow_hwisr_21, oxbow_hwisr_22, oxbow_hwisr_23};

InterruptHandler stubHandlers[StubSlots];
Byte stubVectors[StubSlots];
std::uint32_t farTargets[FarSlots];

std::uint32_t Pack(FarAddr a) { return std::uint32_t(a.segment) << 16 | a.offset; }
FarAddr Unpack(std::uint32_t v) { return {Word(v >> 16), Word(v & 0xFFFF)}; }

template <int I>
void FarTrampoline(Registers& r) {
  oxbow_CallFar(&r, farTargets[I], 1);
}

template <int... I>
constexpr auto MakeTrampolines(std::integer_sequence<int, I...>) {
  struct Table { InterruptHandler entries[sizeof...(I)]; };
  return Table{{&FarTrampoline<I>...}};
}
constexpr auto Trampolines = MakeTrampolines(std::make_integer_sequence<int, FarSlots>{});

// More distinct handlers or foreign vectors than the tables hold: the run time ends the
// program with a message, unhooking everything on the way out.
[[noreturn]] void OutOfSlots() { ProcessorFault("Too many interrupt handlers"); }

// The interrupt request lines of both interrupt controllers.
bool HardwareVector(Byte number) { return (number >= 0x08 && number <= 0x0F) || (number >= 0x70 && number <= 0x77); }

// The slot of a handler on a vector, in the pool that vector's entries come from; a null
// handler asks for a free slot of that pool.
int StubSlotOf(InterruptHandler handler, Byte number) {
  const bool hardware = HardwareVector(number);
  for (int i = hardware ? SoftwareSlots : 0; i < (hardware ? StubSlots : SoftwareSlots); ++i) {
    if (stubHandlers[i] == handler && (!handler || stubVectors[i] == number)) return i;
  }
  return -1;
}

int FarSlotOf(InterruptHandler handler) {
  for (int i = 0; i < FarSlots; ++i) {
    if (Trampolines.entries[i] == handler) return i;
  }
  return -1;
}

}  // namespace

// The far address a handler is installed as on a vector. Each vector a handler serves has
// a stub of its own, since the stub of a hardware interrupt must leave the interrupted
// code's flags alone.
FarAddr VectorFor(InterruptHandler handler, Byte number) {
  if (handler == nullptr) return {0, 0};
  int far = FarSlotOf(handler);
  if (far >= 0) return Unpack(farTargets[far]);
  int slot = StubSlotOf(handler, number);
  if (slot < 0) slot = StubSlotOf(nullptr, number);
  if (slot < 0) OutOfSlots();
  stubHandlers[slot] = handler;
  stubVectors[slot] = number;
  return {CodeSegment(), Word(reinterpret_cast<std::uintptr_t>(Stubs[slot]))};
}

// The handler a far address reads back as.
InterruptHandler HandlerFor(FarAddr vector) {
  if (vector.segment == 0 && vector.offset == 0) return nullptr;
  if (vector.segment == CodeSegment()) {
    for (int i = 0; i < StubSlots; ++i) {
      if (stubHandlers[i] && Word(reinterpret_cast<std::uintptr_t>(Stubs[i])) == vector.offset) {
        return stubHandlers[i];
      }
    }
  }
  std::uint32_t packed = Pack(vector);
  int free = -1;
  for (int i = 0; i < FarSlots; ++i) {
    if (farTargets[i] == packed) return Trampolines.entries[i];
    if (farTargets[i] == 0 && free < 0) free = i;
  }
  if (free < 0) OutOfSlots();
  farTargets[free] = packed;
  return Trampolines.entries[free];
}

InterruptHandler VectorEntry(Byte number) {
  Word flags = SaveFlags();
  DisableInterrupts();
  FarAddr v{PeekWord({0, Word(number * 4 + 2)}), PeekWord({0, Word(number * 4)})};
  RestoreFlags(flags);
  return HandlerFor(v);
}

void SetVectorEntry(Byte number, InterruptHandler handler) {
  FarAddr v = VectorFor(handler, number);
  Word flags = SaveFlags();
  DisableInterrupts();
  PokeWord({0, Word(number * 4)}, v.offset);
  PokeWord({0, Word(number * 4 + 2)}, v.segment);
  RestoreFlags(flags);
}

}  // namespace pc

// Every entry stub comes here with its slot and the interrupted registers. A handler's
// carry and zero reach the code that called a software interrupt; code that a hardware
// interrupt stopped gets its flags back untouched, whatever the handler's chain returned
// in them (the BIOS's own flags would otherwise land in the middle of a comparison).
extern "C" void oxbow_DispatchInterrupt(unsigned slot, pc::Registers* r) {
  pc::Word interruptedFlags = r->flags;
  pc::stubHandlers[slot](*r);
  if (pc::HardwareVector(pc::stubVectors[slot])) r->flags = interruptedFlags;
}

// The hardware entries call their handlers straight from the table, with their slot only.
// The handler's record is one scratch record for all of them: what a hardware interrupt's
// handler passes on to the handler it chains to (the BIOS's, by a far call) or leaves in it
// reaches no interrupted code. Their entries count from 0 in the pool after the software
// slots.
extern "C" pc::InterruptHandler* const oxbow_hardware_handlers = &pc::stubHandlers[pc::SoftwareSlots];
extern "C" pc::Registers oxbow_hardware_scratch;
pc::Registers oxbow_hardware_scratch;
