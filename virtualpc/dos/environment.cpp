// The DOS environment is the host process's own, with COMSPEC as DOS sets it at boot; the
// program finds it as on a PC, in an environment block its PSP names.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "port/machine/dos.h"
#include "virtualpc/devices/lowmem.h"
#include "virtualpc/dos/dos.h"

extern char** environ;

namespace pc {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// "NAME=value" whose name equals name apart from case: the value, else nullptr.
const char* ValueIfNamed(const char* entry, const char* name) {
  for (; *name; ++entry, ++name)
    if (*entry == '=' || Upper(*entry) != Upper(*name)) return nullptr;
  return *entry == '=' ? entry + 1 : nullptr;
}

const char* HostVariable(const char* name) {
  if (const char* exact = std::getenv(name)) return exact;
  for (char** entry = environ; entry && *entry; ++entry)
    if (const char* value = ValueIfNamed(*entry, name)) return value;
  return nullptr;
}

bool IsComspec(const char* name) { return ValueIfNamed("COMSPEC=", name) != nullptr; }

// Appends "name=value" and its 0 at *at, when it fits with the block's final 0.
void PutVariable(Word* at, const char* name, const char* value) {
  const std::size_t nameLength = std::strlen(name), valueLength = std::strlen(value);
  if (*at + nameLength + valueLength + 3 > EnvironmentMaxBytes) return;
  std::memcpy(LowMem(DosEnvironmentSegment, *at), name, nameLength);
  *LowMem(DosEnvironmentSegment, Word(*at + nameLength)) = '=';
  std::memcpy(LowMem(DosEnvironmentSegment, Word(*at + nameLength + 1)), value, valueLength);
  *at = Word(*at + nameLength + valueLength + 2);
  *LowMem(DosEnvironmentSegment, Word(*at - 1)) = 0;
}

}  // namespace

// The host's variables in its own order (those that do not fit DOS's 32 KB are left out),
// COMSPEC first when the host has none.
void BuildDosEnvironment() {
  std::memset(LowMem(DosPspSegment, 0), 0, 256);
  SetLowWord(DosPspSegment, PspEnvironment, DosEnvironmentSegment);
  Word at = 0;
  if (HostVariable("COMSPEC") == nullptr) PutVariable(&at, "COMSPEC", DosEnvironment("COMSPEC"));
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr || equals == *entry) continue;
    std::string_view name(*entry, std::size_t(equals - *entry));
    if (name.size() > 255) continue;
    char nameText[256];
    std::memcpy(nameText, name.data(), name.size());
    nameText[name.size()] = '\0';
    PutVariable(&at, nameText, equals + 1);
  }
  *LowMem(DosEnvironmentSegment, at) = 0;
}

const char* DosEnvironment(const char* name) {
  if (name == nullptr || *name == '\0' || std::strchr(name, '=')) return nullptr;
  const char* value = HostVariable(name);
  if (value || !IsComspec(name)) return value;
  const char* shell = HostVariable("SHELL");
  return shell && *shell ? shell : "/bin/sh";
}

}  // namespace pc
