// The DOS-services unit: vectors, the general software-interrupt call, the environment,
// program execution and the swap of the vectors the run time saved at start-up.
#pragma once

#include <string_view>

#include "port/machine/cpu.h"
#include "port/runtime/pstring.h"

namespace rt {

pc::InterruptHandler GetIntVec(pc::Byte number);  // DOS 35h
void SetIntVec(pc::Byte number, pc::InterruptHandler handler);  // DOS 25h
void Intr(pc::Byte number, pc::Registers& r);     // software interrupt
void MsDos(pc::Registers& r);                     // interrupt 21h

// Environment lookup in the program's DOS environment block; names compared upper-cased;
// an absent name gives "".
PString GetEnv(std::string_view name);

// Execute a program through DOS 4B00h (port/machine/dos.h) with the command line as its
// command tail (cut to 125 characters), and wait for its end; the DOS result is left in
// DosError (0, or the error code DOS returned in AX with carry set).
void Exec(const PString& path, const PString& commandLine);
extern int DosError;

// Swap the vectors saved at start-up (00h, 02h, 1Bh, 21h, 23h, 24h, 34h..3Fh, 75h) with
// the current ones; a second call swaps them back.
void SwapVectors();

}  // namespace rt
