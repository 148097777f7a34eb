// Key scripts typed into DOSBox-X: the emulator takes keys as GLFW key codes, and turns
// each back into the PC's scan code.
#pragma once

#include <string>
#include <vector>

#include "hosttools/key_script.h"

namespace dosrun {

// GLFW's "menu" key, which the emulator delivers as the extra key of 102-key keyboards
// (scan code 56h): the automation's trigger.
inline constexpr unsigned GlfwTriggerKey = 348;

// The GLFW key code for a set-1 make code (E0h-prefixed when extended); 0 when there is none.
unsigned GlfwKeycode(hosttools::Byte make, bool extended);

// The driver's key lines for the script: "down CODE", "up CODE" and "sleep MS", each key
// and each <dump> followed by intervalMs. Commands must have been refused before; *error
// is set for a key that cannot be sent.
std::vector<std::string> GlfwKeyLines(const std::vector<hosttools::ScriptAction>& actions, unsigned intervalMs,
                                      std::string* error);

}  // namespace dosrun
