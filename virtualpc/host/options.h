// Checks of the machine's options that the power switch repeats.
#pragma once

#include <string>

#include "hosttools/option_checks.h"
#include "virtualpc/host/power_switch.h"

namespace pc {

inline constexpr std::size_t MinHeapBytes = 4096;
// Free-memory counts are 32-bit signed.
inline constexpr std::size_t MaxHeapBytes = 0x7FFFFFFF;

// The --timeout and key script limits are the host tools' (the DOS runner has the same).
using hosttools::MaxKeyScriptBytes;
using hosttools::MaxTimeoutSeconds;

// Empty when the configuration's key script can run; otherwise why not, with the place.
std::string CheckKeyScript(const MachineConfig& config);

}  // namespace pc
