// Nothing to set up for a run that no emulator drives.
#include "realpc/runtime/automation.h"

namespace rt {

void AutomationStart() {}
void AutomationEnd(int) {}

}  // namespace rt
