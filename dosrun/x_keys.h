// Key scripts typed into DOSBox through the X server: each scan code of the script becomes
// a key press or release of the X key that DOSBox turns back into that scan code.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hosttools/key_script.h"

namespace dosrun {

// X key codes of the evdev layout that X servers (Xvfb included) use by default.
// The extra key of 102-key keyboards (scan code 56h): the resident part's trigger, which
// copies the screen; a US keyboard has no such key, so no program waits for it.
inline constexpr unsigned TriggerKeycode = 94;

// The X key code for a set-1 make code (E0h-prefixed when extended); 0 when there is none.
unsigned XKeycode(hosttools::Byte make, bool extended);

struct XKeyEvent {
  unsigned keycode = 0;
  bool down = true;
  friend bool operator==(const XKeyEvent&, const XKeyEvent&) = default;
};

// The presses and releases of one key action's scan codes; nullopt when a code has no
// X key.
std::optional<std::vector<XKeyEvent>> KeyEvents(const std::vector<hosttools::Byte>& codes);

// The arguments of one xdotool run that types the whole script into window: the window
// takes the focus before each key (so the key reaches it even if something took the focus
// meanwhile), each key and each <dump> is followed by intervalMs, <wait> sleeps.
// Commands must have been refused before; *error is set for a key that cannot be sent.
std::vector<std::string> XdotoolArguments(const std::vector<hosttools::ScriptAction>& actions, const std::string& window,
                                          unsigned intervalMs, std::string* error);

}  // namespace dosrun
