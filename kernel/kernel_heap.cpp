// Heap calls from inside the kernel, which must keep the kernel-busy flag across them.
#include "kernel/internal.h"
#include "port/runtime/heap.h"

namespace kernel {

namespace {

// Saves both flags and holds the processor for the length of one heap call.
class HeapCallHold {
 public:
  HeapCallHold() : busy_(KernelFlags.kernelBusy), exclusive_(KernelFlags.exclusive) {
    KernelFlags.exclusive = true;
  }
  ~HeapCallHold() {
    KernelFlags.kernelBusy = busy_;
    KernelFlags.exclusive = exclusive_;
  }
  HeapCallHold(const HeapCallHold&) = delete;
  HeapCallHold& operator=(const HeapCallHold&) = delete;

 private:
  bool busy_;
  bool exclusive_;
};

}  // namespace

void* KernelAllocate(std::size_t bytes) {
  HeapCallHold hold;
  return rt::HeapAllocate(bytes);
}

void KernelRelease(void* block, std::size_t bytes) {
  HeapCallHold hold;
  rt::HeapRelease(block, bytes);
}

std::int32_t KernelLargestFree() {
  HeapCallHold hold;
  return rt::HeapLargestFree();
}

}  // namespace kernel
