// Squeezing the run time's heap to one free block of a chosen size, for the tests that try
// allocating services at every size below their need.
#pragma once

#include <cstddef>

#include "port/runtime/heap.h"
#include "tests/kernel/kernel_machine.h"

namespace reliability {

// Leaves exactly one free block of `spare` bytes: every free block is taken, then the
// first (largest) one is given back and taken again less the spare, which first fit puts
// at its start.
class Squeeze {
 public:
  void Leave(std::size_t spare) {
    hog_.Fill();
    rt::HeapRelease(hog_.blocks[0], hog_.sizes[0]);
    bigSize_ = hog_.sizes[0] - spare;
    big_ = bigSize_ > 0 ? rt::HeapAllocate(bigSize_) : nullptr;
    hog_.sizes[0] = 0;
  }
  void Undo() {
    if (big_ != nullptr) rt::HeapRelease(big_, bigSize_);
    big_ = nullptr;
    for (int i = hog_.count - 1; i >= 1; --i) rt::HeapRelease(hog_.blocks[i], hog_.sizes[i]);
    hog_.count = 0;
  }

 private:
  kt::HeapHog hog_;
  void* big_ = nullptr;
  std::size_t bigSize_ = 0;
};

}  // namespace reliability
