// The installed include directory holds folders named like standard headers (queue/):
// the standard headers must still be the ones found.
#include <queue>
#include <string>

#include <oxbow/Runtime.h>

std::queue<std::string> StandardQueueStillFound;
