// DOS of the virtual PC: interrupt 21h with the functions the system uses, the busy and
// critical-error bytes, the idle interrupt 28h and the environment.
#pragma once

#include <cstdint>

#include "port/machine/cpu.h"

namespace pc {

// DOS's own data lies in low memory at this segment. The busy byte is at 019Ch, the offset
// for which DOS 3.00 keeps its critical-error byte just below it.
inline constexpr Word DosDataSegment = 0x0070;
inline constexpr Word DosBusyOffset = 0x019C;
// The program's segment prefix and its environment block (32 KB at most).
inline constexpr Word DosPspSegment = 0x0800;
inline constexpr Word DosEnvironmentSegment = 0x0810;

// Install 21h and the default 28h for the given version (major * 256 + minor, so 0x0616
// is 6.22). Function 30h reports it; the critical-error byte is placed where this version
// keeps it.
void DosPowerOn(std::uint16_t version);
std::uint16_t DosVersion();

// The busy byte: non-zero while DOS is inside a call.
Byte* DosBusyFlag();
// Where this version keeps its critical-error byte: one above the busy byte for 2.x, one
// below it from 3.00 on. (Under 3.01-3.09 and 4.00 and later the kernel's version rule
// reads the busy byte instead, as those versions expect of their callers.)
Byte* DosCriticalErrorFlag();
void SetDosCriticalError(bool pending);

// DOS's wait for something to happen (a key, a child program): one call of the idle
// interrupt, and DOS's own idle wait if the handler did not wait (idle.h). DOS counts as
// busy throughout.
void DosWaitIdle();

// The environment, which is the host's. COMSPEC, when the host has none, is the user's
// shell (SHELL, else /bin/sh); an empty COMSPEC stays empty. Names are matched without
// regard to case. nullptr when the name is not set.
const char* DosEnvironment(const char* name);
// The program's environment block, from the host's environment (at power-on).
void BuildDosEnvironment();

}  // namespace pc
