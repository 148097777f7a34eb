// Locked allocation: one heap call under the kernel-busy flag, without the heap guard.
#pragma once

#include "memguard/lockedalloc.h"
