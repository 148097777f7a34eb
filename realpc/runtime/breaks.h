#pragma once

namespace rt {

// Hook 00h (division by zero: run-time error 200), 23h (Ctrl-Break) and 24h (critical
// error). The vector table's snapshot puts them back at the end.
void InstallRunTimeHandlers();

}  // namespace rt
