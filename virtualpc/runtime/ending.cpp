// The virtual PC's end of a program, after the exit chain: power off (the final dump, the
// transcript, the front-end, the terminal as it was found), the run-time error line on
// standard error, then back to RunProgram, or out of the process when none is running.
#include "virtualpc/runtime/ending.h"

#include <unistd.h>

#include <cstdio>

#include "virtualpc/dos/dos.h"
#include "virtualpc/host/power_switch.h"
#include "virtualpc/panel/device_messages.h"

namespace rt {
namespace {

// Exit procedures, the front-end's shut-down and the host's stdio run here: generous.
alignas(64) unsigned char endingStack[512 * 1024];
// The few instructions that hand control back to RunProgram run here.
alignas(64) unsigned char resumeStack[64 * 1024];

pc::StackPos resumeProgram = nullptr;
bool machineOn = false;

pc::StackPos resumeSlot = nullptr;
pc::StackPos resumeTarget = nullptr;

void SwitchToTarget() { resumeSlot = resumeTarget; }

[[noreturn]] void Resume(pc::StackPos position) {
  resumeTarget = position;
  pc::SwitchStacks(&resumeSlot, resumeStack + sizeof resumeStack, SwitchToTarget);
  __builtin_unreachable();
}

void ConsoleOutput(const char* bytes, std::size_t count) {
  ConsoleScreenOutput(bytes, count);
  for (std::size_t i = 0; i < count; ++i) pc::TranscriptByte(static_cast<unsigned char>(bytes[i]));
}

bool ConsoleOnScreen() { return true; }

void LeaveProgram(int exitCode) {
  if (resumeProgram) Resume(resumeProgram);
  std::fflush(stdout);
  _exit(exitCode);
}

void ReportErrorOnStandardError(int errorCode) {
  char message[ErrorMessageSize];
  const int n = FormatErrorMessage(errorCode, message);
  std::fprintf(stderr, "%.*s\n", n, message);
  std::fflush(stderr);
}

// The terminal is back to normal only after PowerOff, so standard error comes last.
void EndProgram(int exitCode, int errorCode, bool) {
  if (machineOn) {
    machineOn = false;
    pc::PowerOff();
    if (!errorCode) pc::ReportHeadlessEnd(exitCode);
  }
  if (errorCode) ReportErrorOnStandardError(errorCode);
  LeaveProgram(exitCode);
}

}  // namespace

MachineServices VirtualPcServices() {
  MachineServices services;
  services.consoleOutput = ConsoleOutput;
  services.consoleOnScreen = ConsoleOnScreen;
  services.endProgram = EndProgram;
  services.leaveProgram = LeaveProgram;
  services.endingStackTop = endingStack + sizeof endingStack;
  services.pspSegment = pc::DosPspSegment;
  return services;
}

pc::StackPos* ResumeSlot() { return &resumeProgram; }
void ProgramResumed() { resumeProgram = nullptr; }
void MachineIsOn() { machineOn = true; }

}  // namespace rt
