// DOS file handles, as the run time's devices use them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rt {

inline constexpr std::uint16_t StandardInput = 0;
inline constexpr std::uint16_t StandardOutput = 1;
inline constexpr std::uint16_t StandardError = 2;

// DOS 40h: bytes written, or -1 with the DOS error code in *error.
int DosWrite(std::uint16_t handle, const void* bytes, std::size_t count, std::uint16_t* error = nullptr);
// True when the handle is the console device (DOS 4400h: a device with the console bits).
bool IsConsoleHandle(std::uint16_t handle);

}  // namespace rt
