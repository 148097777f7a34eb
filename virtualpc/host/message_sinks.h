// Where device messages and the transcript go: a device message (a pty's path, a peer
// connecting or leaving) to standard error when the display is none, to the status line of
// the terminal front-end otherwise; the transcript to its file. Thread-safe.
#pragma once

#include <string>
#include <vector>

#include "virtualpc/panel/device_messages.h"
#include "virtualpc/panel/script_commands.h"

namespace pc {

// Point the devices' messages and the transcript here (at power-on).
void InstallMessageSinks();

// The last few device messages, oldest first, for the front-end's help.
std::vector<std::string> RecentDeviceMessages();
// Put the messages devices gave before the terminal front-end started on its status line.
void ShowEarlyDeviceMessages();

}  // namespace pc
