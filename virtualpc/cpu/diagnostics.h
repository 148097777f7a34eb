// Counters of the interrupt machinery, for tests, benchmarks and the curious.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

struct InterruptCounts {
  std::uint64_t delivered;     // hardware interrupt handlers called
  std::uint64_t deferred;      // host signals that found the CPU in host code and left the IRQ pending
  std::uint64_t takenInPlace;  // deliveries inside a long host call, with DOS marked busy
  std::uint64_t takenNested;   // deliveries on top of another host signal frame, DOS marked busy
};
InterruptCounts GetInterruptCounts();

// Host signal frames below the current point of the running task (0 in plain task code).
int SignalNesting();
// Hardware interrupt handlers in progress on the running task's stack.
int InterruptDepth();

// The most bytes of a stack's reserve (below its counted block) the platform's frames have
// used on any stack it laid out, given back or still in use: an interrupt level, a switch
// frame, a halt or wait. Stays below StackReserve() while the reserve is large enough.
std::size_t DeepestReserveUse();

// The host signal numbers of the INTR line and of the interval timer.
int IntrSignal();
int TimerSignal();

}  // namespace pc
