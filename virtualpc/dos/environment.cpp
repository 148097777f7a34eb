// The DOS environment is the host process's own.
#include <cstdlib>
#include <cstring>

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

}  // namespace

const char* DosEnvironment(const char* name) {
  if (name == nullptr || *name == '\0' || std::strchr(name, '=')) return nullptr;
  const char* value = HostVariable(name);
  if (value || !IsComspec(name)) return value;
  const char* shell = HostVariable("SHELL");
  return shell && *shell ? shell : "/bin/sh";
}

}  // namespace pc
