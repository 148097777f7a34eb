#include "platform/host/scriptcommands.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace pc {
namespace {

// Commands of the printer port, which every machine has.
constexpr std::string_view kDeviceCommands[] = {"paper-out", "paper-in", "printer-error", "printer-ok"};

struct Registry {
  std::mutex lock;
  std::vector<std::pair<std::string, ScriptCommand>> commands;
};

// Constant-initialised: a device may register from any thread at any time.
constinit Registry theRegistry;

Registry& TheRegistry() { return theRegistry; }

}  // namespace

void RegisterScriptCommand(const char* name, ScriptCommand action) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  for (auto& entry : registry.commands) {
    if (entry.first == name) {
      entry.second = action;
      return;
    }
  }
  registry.commands.emplace_back(name, action);
}

ScriptCommand FindScriptCommand(std::string_view name) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  for (auto& entry : registry.commands)
    if (entry.first == name) return entry.second;
  return nullptr;
}

bool IsKnownScriptCommand(std::string_view name) {
  for (std::string_view known : kDeviceCommands)
    if (known == name) return true;
  return FindScriptCommand(name) != nullptr;
}

}  // namespace pc
