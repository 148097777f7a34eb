// What the runner checks before it builds or starts anything, so that a run that cannot go
// well is refused at once with its reason (exit code 2), and what it clears away first.
#pragma once

#include <string>

#include "dosrun/dosbox_config.h"

namespace dosrun {

// Empty when the X display answers: its socket takes a connection within a few seconds.
std::string CheckXDisplay(const char* display);

// Empty when this terminal can be drawn in (known to the terminal database, with a cursor
// that can be placed).
std::string CheckTerminalType();

// Empty when a serial port's peer can be reached as asked: a host name that resolves (the
// resolver's reason otherwise), a port free to listen on.
std::string CheckSerialPeer(const SerialSpec& spec);

// Empty when the run's folder can be made where TMPDIR says and named in the emulator's
// batch (which cannot quote a '"').
std::string CheckRunFolderPlace();

// Each run's folder names the runner that made it and the X server it started; a folder
// whose runner is gone (killed outright) is removed, and so are that X server's lock file
// and socket when it is gone too.
void CleanUpAfterKilledRuns();

// The run's folder's record of its owners: written when the folder is made, and again when
// the X server has started.
void RecordOwners(const std::string& folder, int xvfbPid, int display);

}  // namespace dosrun
