// Which key-script commands a script may name.
#pragma once

#include <string_view>

#include "virtualpc/panel/script_commands.h"

namespace pc {

// Whether a script may name the command: registered already, or one that a device of this
// machine registers when it powers on (scripts are checked before the machine is on).
bool IsKnownScriptCommand(std::string_view name);

}  // namespace pc
