#include "virtualpc/host/known_commands.h"

namespace pc {
namespace {

// Commands of the printer port, which every machine has.
constexpr std::string_view DeviceCommands[] = {"paper-out", "paper-in", "printer-error", "printer-ok"};

}  // namespace

bool IsKnownScriptCommand(std::string_view name) {
  for (std::string_view known : DeviceCommands)
    if (known == name) return true;
  return FindScriptCommand(name) != nullptr;
}

}  // namespace pc
