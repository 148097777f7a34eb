// The whole vector table as the program found it, so that every way out leaves no vector
// pointing into the program's memory (vector_guard.cpp).
#pragma once

#include "port/machine/cpu.h"

namespace rt {

void SnapshotVectorTable();

// Every vector that still leads into the program's memory (from its PSP to the end of its
// data segment) gets its start-up value back. Their numbers go to putBack[0..n), and n is
// returned: a unit that ends without unhooking is a fault its user should hear of.
int RestoreVectorTable(pc::Word pspSegment, pc::Byte putBack[256]);

}  // namespace rt
