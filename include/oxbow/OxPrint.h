// The printer spooler OxPrint: the printer file Lst as a pipe emptied by a background task.
#pragma once

#include "printer/oxprint.h"
