// The kernel unit Kernel: tasks, the dispatcher, semaphores, sleeping and alarms,
// byte-change watches and resources. Call kernel::InitKernel() first in the main block.
#pragma once

#include "kernel/kernel.h"
