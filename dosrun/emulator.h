// The emulators a run can use, behind one interface. Each knows how to start itself on the
// run's two drives (C: the program, Y: the runner's resident part and the files it writes;
// dosrun/resident/protocol.h), type a part of the key script, ask the program to end, tell
// when it has ended, and hand over what the program sent to its file devices. What is the
// same for every emulator (the folders, the program's start and time, when each part of the
// script is typed, its exit report, screens and vectors) is the session's.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dosrun/session.h"
#include "hosttools/key_script.h"

namespace dosrun {

class Emulator {
 public:
  virtual ~Emulator() = default;
  // Starts the emulator with the batch that runs the resident part and then the program;
  // false when it cannot (the reason said on standard error).
  virtual bool Start() = 0;
  // Starts typing one part of the key script; false when it cannot (the reason said).
  virtual bool Type(const std::vector<hosttools::ScriptAction>& part) = 0;
  // Whether the part last given to Type is still being typed.
  virtual bool Typing() = 0;
  // Types the scan codes of keys from the terminal at once (beside a script's part).
  virtual bool Press(const std::vector<hosttools::Byte>& codes) = 0;
  // Set when a process the emulator needs ended unexpectedly (the run cannot go on): what
  // happened, to be said.
  virtual std::string Failure() { return {}; }
  // The runner's Ctrl-Break (Ctrl with the trigger key, which the resident part turns into
  // a PC's Ctrl-Break): the script stops and the program is asked to end.
  virtual void SendBreak() = 0;
  virtual bool Ended() = 0;
  // What the emulator said, for a run that went wrong.
  virtual std::string Log() const = 0;
  // Hands what the program printed or sent to a file port to the files the options name.
  virtual void DeliverDevices() {}
  // Ends everything the emulator started (safe to call twice).
  virtual void Stop() = 0;
};

struct RunFolder {
  std::filesystem::path folder;  // the run's own folder
  std::filesystem::path drive;   // the folder of drive C:, the program alone
  std::filesystem::path runner;  // the folder of the runner's drive: the resident part, its files
};

std::unique_ptr<Emulator> MakeDosbox(const RunRequest& request, const RunFolder& run);
std::unique_ptr<Emulator> MakeDosboxX(const RunRequest& request, const RunFolder& run);

// Whether Node and the emulators package are there; else *missing names what is not.
bool DosboxXInstalled(std::string* missing);

// Shared by the emulators: the message on standard error, and false.
bool Complain(const std::string& message);
std::string ReadWholeFile(const std::filesystem::path& path);
// The DOS command line of the program.
std::string DosCommand(const RunRequest& request);
// Set by the signal handler: the run is to stop.
bool StopRequested();

}  // namespace dosrun
