// Where standard output goes (console_device.cpp).
#pragma once

namespace rt {

// True when DOS has redirected standard output away from the screen.
bool ConsoleRedirected();

}  // namespace rt
