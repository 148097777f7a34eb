// The registry of key-script commands that devices offer.
#pragma once

#include <string_view>

#include "platform/host/messages.h"

namespace pc {

// The command registered under name, or nullptr.
ScriptCommand FindScriptCommand(std::string_view name);

// Whether a script may name the command: registered already, or one that a device of this
// machine registers when it powers on (scripts are checked before the machine is on).
bool IsKnownScriptCommand(std::string_view name);

}  // namespace pc
