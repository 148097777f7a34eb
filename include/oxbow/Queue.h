// The task-safe queue of pointers. No initialisation of its own; it needs the kernel.
#pragma once

#include "queue/queue.h"
