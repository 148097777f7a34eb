// Checks of the machine's options that the power switch repeats.
#pragma once

#include <string>

#include "virtualpc/host/power_switch.h"

namespace pc {

inline constexpr std::size_t MinHeapBytes = 4096;
// Free-memory counts are 32-bit signed.
inline constexpr std::size_t MaxHeapBytes = 0x7FFFFFFF;

// The longest --timeout: about 31 years, well within what the host's clocks can add to
// their present time.
inline constexpr double MaxTimeoutSeconds = 1e9;
// The largest key script file read (a key takes far more memory once parsed).
inline constexpr std::size_t MaxKeyScriptBytes = 1u << 20;

// Empty when the configuration's key script can run; otherwise why not, with the place.
std::string CheckKeyScript(const MachineConfig& config);

}  // namespace pc
