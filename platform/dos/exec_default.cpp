// Stands in for program execution until the machine can run host programs: every program
// is reported as not found. exec.cpp replaces this file in the build.
#include "platform/dos/exec.h"

namespace pc {

void DosExecute(Registers& r) {
  r.ax = 2;  // file not found
  r.set_carry(true);
}

}  // namespace pc
