// A booted virtual PC for kernel tests: deterministic ticks, no display, one machine per
// test process. The helpers are the shared test support's.
#pragma once

#include "kernel/internal.h"
#include "tests/support/machine.h"

namespace kt = oxtest;
