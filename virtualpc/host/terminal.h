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

// For a stop of the whole process (Ctrl-Z and fg): suspend gives the terminal back as it
// was found, out of the alternate screen; resume takes it again and redraws the whole
// screen. Both from the CPU thread at a safe point, never from a signal handler; each does
// nothing when the front-end is not running or already in the state asked for.
void TerminalSuspend();
void TerminalResume();

// Emergency restore for fatal paths (a fault, a signal): the terminal's saved modes and
// the sequences that end full-screen mode, with async-signal-safe calls only. Does nothing
// when the front-end is not running or has restored the terminal already.
void RestoreTerminal();

}  // namespace pc
