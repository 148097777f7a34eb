// DOS's idle pacing. With a handler on 28h that waits itself (the popup unit's, which lets
// tasks run meanwhile) DOS adds nothing; with the default handler, which returns at once,
// DOS sleeps out the millisecond so that an idle DOS costs no host processor time.
#include <chrono>
#include <cstdint>

#include "platform/dos/dos.h"

namespace pc {
namespace {

constexpr std::chrono::microseconds IdlePeriod{1000};

}  // namespace

void DosWaitIdle() {
  Byte& busy = *DosBusyFlag();
  ++busy;
  auto start = std::chrono::steady_clock::now();
  Registers r;
  Interrupt(0x28, r);
  auto spent = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  if (spent < IdlePeriod) InterruptibleWait(std::uint32_t((IdlePeriod - spent).count()));
  --busy;
}

}  // namespace pc
