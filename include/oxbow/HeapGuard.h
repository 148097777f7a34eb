// The heap guard: every heap call of every task runs without a task switch once
// memguard::InstallHeapGuard() has run (after InitKernel).
#pragma once

#include "memguard/heapguard.h"
#include "memguard/guard_section.h"
