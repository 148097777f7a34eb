// The emulators a run can use, behind one interface. Each knows how to start itself on the
// run's folder with the program on drive C, type the key script, ask the program to end,
// tell when it has ended, and hand over what the program sent to its devices. The run
// itself (the folder, the program's start and time, its exit report and screens, which
// the automation writes into drive C's folder) is the session's, the same for every
// emulator.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "dosrun/session.h"

namespace dosrun {

class Emulator {
 public:
  virtual ~Emulator() = default;
  // Starts the emulator; false when it cannot (the reason said on standard error).
  virtual bool Start() = 0;
  // Types the key script, once the program has hooked the keyboard; false when it cannot.
  virtual bool StartKeys() = 0;
  // The runner's Ctrl-Break: asks the program to end through its exit procedures.
  virtual void SendBreak() = 0;
  virtual bool Ended() = 0;
  // What the emulator said, for a run that ended without the program's exit report.
  virtual std::string Log() const = 0;
  // Hands what the program printed or sent to a file port to the files the options name.
  virtual void DeliverDevices() {}
  // Ends everything the emulator started (safe to call twice).
  virtual void Stop() = 0;
};

struct RunFolder {
  std::filesystem::path folder;  // the run's own folder
  std::filesystem::path drive;   // the folder mounted as C:, holding the program
};

std::unique_ptr<Emulator> MakeDosbox(const RunRequest& request, const RunFolder& run);
std::unique_ptr<Emulator> MakeDosboxX(const RunRequest& request, const RunFolder& run);

// Whether Node and the emulators package are there; else *missing names what is not.
bool DosboxXInstalled(std::string* missing);

// Shared by the emulators: the message on standard error, and false.
bool Complain(const std::string& message);
std::string ReadWholeFile(const std::filesystem::path& path);
// How many <dump>s the key script holds (the automation keeps room for as many screens).
unsigned DumpCount(const RunRequest& request);
// Set by the signal handler: the run is to stop.
bool StopRequested();

}  // namespace dosrun
