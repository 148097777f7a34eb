// The console's parts, each back to its start: done by StartConsole.
#pragma once

namespace rt {

// The whole screen as the window, light grey on black, video memory as the mode has it.
void ResetConsoleScreen();
// The key the console's reads have half delivered (an extended key's scan code) dropped.
void ResetConsoleKeys();

}  // namespace rt
