// Key-script commands that devices add (the printer's <paper-out> and the like): the
// action runs on the front-end's thread when the script reaches the command.
#pragma once

#include <string_view>

namespace pc {

using ScriptCommand = void (*)();
// Thread-safe; a device may register from any thread at any time.
void RegisterScriptCommand(const char* name, ScriptCommand action);
// The command registered under name, or nullptr.
ScriptCommand FindScriptCommand(std::string_view name);

}  // namespace pc
