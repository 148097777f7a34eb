// The processes a run starts (Xvfb, DOSBox, xdotool): started so that they die with the
// runner however it ends, and ended again on every way out.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace dosrun {

struct SpawnOptions {
  std::vector<std::string> environment;  // NAME=VALUE, added to the runner's own
  int stdoutFd = -1;                     // -1: the runner's own
  int stderrFd = -1;
  int keepFd = -1;                       // one more descriptor the child inherits
};

// Starts argv[0] (searched on PATH); -1 with *error set when it cannot.
pid_t Spawn(const std::vector<std::string>& argv, const SpawnOptions& options, std::string* error);

// The exit status when the child has ended (128 + signal when a signal ended it).
std::optional<int> Reaped(pid_t pid);

// SIGTERM, a moment's grace, then SIGKILL; reaps the child.
void EndChild(pid_t pid);

// Runs argv to its end and returns its standard output, nullopt when it failed.
std::optional<std::string> Capture(const std::vector<std::string>& argv, const SpawnOptions& options);

// Whether a program of that name is on PATH.
bool OnPath(const std::string& program);

}  // namespace dosrun
