/*
 * Maps command names to actions in a mutex-guarded list; registering a name again replaces its
 * action, so names stay unique.
 */
#include "virtualpc/panel/script_commands.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace pc {
namespace {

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
  // The name is copied, so the caller's buffer need not outlive the call.
  registry.commands.emplace_back(name, action);
}

// The lock is released before the caller can run the action, so an action may itself register
// commands.
ScriptCommand FindScriptCommand(std::string_view name) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  for (auto& entry : registry.commands)
    if (entry.first == name) return entry.second;
  return nullptr;
}

}  // namespace pc
