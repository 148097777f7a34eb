#include "memguard/lockedalloc.h"

#include "kernel/kernel.h"
#include "port/runtime/heap.h"

namespace memguard {

void LockedAllocate(void*& p, std::uint16_t size) {
  kernel::EnterKernel();
  p = rt::HeapAllocate(size);
  kernel::LeaveKernel();
}

void LockedFree(void*& p, std::uint16_t size) {
  kernel::EnterKernel();
  rt::HeapRelease(p, size);
  kernel::LeaveKernel();
}

}  // namespace memguard
