// Boots the virtual PC for one test body (one per process, as every test case runs alone).
#pragma once

#include <gtest/gtest.h>

#include "tests/support/machine.h"

namespace testing_support {

using oxtest::Boot;
using oxtest::ExhaustHeap;
using oxtest::ReadFile;
using oxtest::TempFile;

inline int RunMachine(rt::MainBlock body, const Boot& boot = {}) { return oxtest::Run(body, boot); }

}  // namespace testing_support
