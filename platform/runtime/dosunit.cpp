// The DOS-services unit: vectors, interrupts, the environment, execution, and the swap of
// the vectors the run time saved when the program started.
#include "port/dosunit.h"

#include <cstring>

#include "platform/dos/dos.h"
#include "platform/runtime/run_state.h"

namespace rt {

int DosError = 0;

namespace {

constexpr pc::Byte DosInterrupt = 0x21;
constexpr pc::Byte GetVectorFunction = 0x35;
constexpr pc::Byte SetVectorFunction = 0x25;
constexpr pc::Word ExecuteFunction = 0x4B00;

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

PString GetEnv(std::string_view name) {
  // DOS's environment is the host's, with COMSPEC supplied as DOS sets it at boot.
  if (name.empty() || name.size() > 255) return {};
  char nameText[256];
  std::memcpy(nameText, name.data(), name.size());
  nameText[name.size()] = '\0';
  const char* value = pc::DosEnvironment(nameText);
  return value ? PString(std::string_view(value)) : PString();
}

void Exec(const PString& path, const PString& commandLine) {
  char pathText[sizeof path.chars + 1];
  std::memcpy(pathText, path.chars, path.length);
  pathText[path.length] = '\0';
  pc::Registers r;
  r.ax = ExecuteFunction;
  r.dsdx = pathText;
  r.esbx = const_cast<PString*>(&commandLine);
  MsDos(r);
  DosError = r.Carry() ? r.ax : 0;
}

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
