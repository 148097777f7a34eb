// The terminal front-end: the PC's screen drawn in the host terminal with ncursesw, its
// keyboard fed from the terminal's keys, a status line for device messages.
#pragma once

#include <string>

namespace pc {

// Start drawing and taking keys on a thread of its own; false with *error when the
// terminal cannot be used.
bool StartTerminalFrontEnd(std::string* error);
// Stop the thread and leave the terminal as it was found.
void StopTerminalFrontEnd();
bool TerminalFrontEndRunning();
// Show a line on the status line (any thread).
void TerminalStatus(const std::string& text);

// Job control: leave the terminal as it was found (the alternate screen left) while the
// program is stopped, and take it again with a full redraw once it goes on. Resume also
// redraws after a stop the program did not ask for (SIGSTOP, then fg).
void TerminalSuspend();
void TerminalResume();

// Emergency restore for fatal paths (a fault, a signal): the terminal's saved modes and
// the sequences that end full-screen mode, with async-signal-safe calls only. Does nothing
// when the front-end is not running or has restored the terminal already.
void RestoreTerminal();

}  // namespace pc
