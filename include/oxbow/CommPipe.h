// The serial pipes CommPipe: the serial line as a pair of pipes and two background tasks.
#pragma once

#include "serial/commpipe.h"
