// A measurement of how deep every stack went, for sizing each machine's stacks (the figures
// in docs/realpc.md, "Stacks and capacity"). Built in only with -DOXBOW_STACK_REPORT=ON;
// otherwise these calls do nothing.
#pragma once

#include <cstdint>

#include "port/machine/stack.h"

namespace kernel {

#if defined(OXBOW_STACK_REPORT)
// Keep the deepest use of a stack the machine laid out (pc::AllocateStack), under a name and
// a number: a task's when its stack goes back, a unit's own stack when it is done with it.
void NoteStackDepth(const char* name, std::int16_t number, const pc::Stack& stack);
// One line per stack on the standard output, the tasks that still exist included:
// "stack NAME NUMBER declared S counted C deepest D free F", D in bytes of the counted
// block, F in bytes of the declared size as the status report's "Stack free" shows it.
void PrintStackReport();
#else
inline void NoteStackDepth(const char*, std::int16_t, const pc::Stack&) {}
inline void PrintStackReport() {}
#endif

}  // namespace kernel
