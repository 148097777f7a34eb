// What the devices tell the host: device messages (a pty's path, a peer connecting or
// leaving) and the bytes of the program's standard output for the transcript. The host's
// front-end decides where they go and installs its sinks at power-on; before that a
// message goes to standard error and the transcript takes nothing.
#pragma once

#include <string>

namespace pc {

// Thread-safe; callable from the CPU thread and from device threads.
void DeviceMessage(const std::string& text);
// One line on standard error, whole, whichever thread writes it.
void WriteToStandardError(const std::string& line);
// Every character written to the program's standard output (CPU thread).
void TranscriptByte(unsigned char c);

struct MessageSinks {
  void (*message)(const std::string& text) = nullptr;  // nullptr: standard error
  void (*transcript)(unsigned char c) = nullptr;       // nullptr: dropped
};
void SetMessageSinks(const MessageSinks& sinks);

}  // namespace pc
