// The whole vector table as the program found it, so that every way out leaves no vector
// pointing into the program's code (vector_guard.cpp).
#pragma once

namespace rt {

void SnapshotVectorTable();
// Every vector that still leads into this program gets its start-up value back.
void RestoreVectorTable();

}  // namespace rt
