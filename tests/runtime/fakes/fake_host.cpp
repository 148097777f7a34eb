// A stand-in machine for the run time's tests: power on resets the fake screen, the
// transcript is kept in memory.
#include <cstdio>
#include <string>

#include "platform/host/machine.h"
#include "platform/host/messages.h"

namespace pc {
void ResetFakeScreen();

namespace {
MachineConfig config;
std::string transcript;
}  // namespace

bool ParseMachineOptions(int, char**, const char*, const char*, MachineConfig&, int*) { return true; }

void PowerOn(const MachineConfig& c) {
  config = c;
  transcript.clear();
  ResetFakeScreen();
}
// The transcript file as the front-end writes it: carriage return dropped before line feed.
void PowerOff() {
  if (config.transcript.empty()) return;
  std::FILE* out = std::fopen(config.transcript.c_str(), "w");
  if (!out) return;
  for (std::size_t i = 0; i < transcript.size(); ++i) {
    if (transcript[i] == '\r' && i + 1 < transcript.size() && transcript[i + 1] == '\n') continue;
    std::fputc(transcript[i], out);
  }
  std::fclose(out);
}
const MachineConfig& Config() { return config; }

void DeviceMessage(const std::string&) {}
void TranscriptByte(unsigned char c) { transcript.push_back(char(c)); }
void RegisterScriptCommand(const char*, ScriptCommand) {}

}  // namespace pc
