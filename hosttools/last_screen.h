// A PC's last screen as text for the terminal's normal screen, where it stays once the
// program has ended, as a PC's screen stays as the program left it.
#pragma once

#include <string>

#include "hosttools/text_screen.h"

namespace hosttools {

// How many colours the terminal shows: none (reverse and bold only), eight, sixteen.
enum class TerminalColours { None, Eight, Sixteen };

// The rows up to the last one with anything shown, each without its trailing blanks, in
// UTF-8 with SGR colour sequences (none for TerminalColours::None beyond reverse and bold);
// each row ends with a line feed. Rows are cut at columns, so that a narrower terminal
// does not wrap them.
std::string FormatLastScreen(const TextScreen& screen, TerminalColours colours, int columns = TextColumns);

}  // namespace hosttools
