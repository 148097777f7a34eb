// Far addresses in the pointer fields of the registers record on the real PC (see
// far_tokens.cpp): the program's own data is reached by near pointers, anything else DOS
// hands back travels as a token.
#pragma once

#include "port/machine/pcmem.h"

namespace pc {

// An address DOS hands back that the program only keeps and hands back again (a disk
// transfer address in a pointer field): a native pointer when it lies in the data segment,
// otherwise a token above the segment's 64 KB that no native pointer can be. Never
// dereferenced.
void* FarPointerToken(FarAddr at);
// The segment:offset a token or a pointer into the data segment stands for.
FarAddr FarAddressOf(const void* pointer);

}  // namespace pc
