// Device messages (a pty's path, a peer connecting or leaving): standard error when the
// display is none, the status line of the terminal front-end otherwise. Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace pc {

void DeviceMessage(const std::string& text);
// The last few device messages, oldest first, for the front-end's help.
std::vector<std::string> RecentDeviceMessages();
// Put the messages devices gave before the terminal front-end started on its status line.
void ShowEarlyDeviceMessages();

// Every character written to the program's standard output, for --transcript.
void TranscriptByte(unsigned char c);

// Key-script commands that devices add (the printer's <paper-out> and the like): the
// action runs on the front-end's thread when the script reaches the command.
using ScriptCommand = void (*)();
void RegisterScriptCommand(const char* name, ScriptCommand action);

}  // namespace pc
