// A PC under DOS has nowhere to note an absent device outside the program's own screen: it
// keeps quiet, as the device does.
#include "port/machine/notice.h"

namespace pc {

void NoteAbsentDevice(const char*) {}

}  // namespace pc
