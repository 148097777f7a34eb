// The DOS-services unit: vectors, interrupts, the environment, execution, and the swap of
// the vectors the run time saved when the program started.
#include "port/dosunit.h"

#include <cstring>

#include "virtualpc/dos/dos.h"
#include "virtualpc/runtime/run_state.h"

namespace rt {

int DosError = 0;

namespace {

constexpr pc::Word ExecuteFunction = 0x4B00;

}  // namespace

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

}  // namespace rt
