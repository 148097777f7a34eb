// Option values that the hosted programs and the DOS runner take alike, checked by one
// piece of code so that both take the same values and refuse the rest with the same words.
#pragma once

#include <cstddef>
#include <string>

namespace hosttools {

// The longest --timeout: about 31 years, well within what the host's clocks can add to
// their present time.
inline constexpr double MaxTimeoutSeconds = 1e9;
// The largest key script (a key takes far more memory once parsed).
inline constexpr std::size_t MaxKeyScriptBytes = 1u << 20;

// --timeout's seconds: a decimal number from 0 (never) to MaxTimeoutSeconds; no nan, no
// infinity, nothing a timer's duration could not hold. Empty and *seconds set when valid,
// else the message that follows "--timeout VALUE: ".
std::string ParseTimeout(const std::string& text, double* seconds);

// A key script file read whole, once: a pipe too, an empty file too (an empty script); a
// directory, a device that never ends (/dev/zero) or more than MaxKeyScriptBytes refused.
// Empty when *text holds the file, else why not.
std::string ReadKeyFile(const std::string& path, std::string* text);

}  // namespace hosttools
