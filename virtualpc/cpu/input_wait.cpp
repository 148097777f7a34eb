// The interruptible wait on host input (input_wait.h).
//
// Like the halt, it blocks the CPU's signals while it decides to sleep and lets ppoll open
// them and sleep in one step, so an interrupt raised between the look and the sleep is not
// lost. Inside ppoll the wait is marked: a signal arriving there is taken by the interrupt
// entry on the task's stack, which may switch tasks before ppoll returns.
#include "virtualpc/cpu/input_wait.h"

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

#include "virtualpc/cpu/core.h"
#include "virtualpc/cpu/diagnostics.h"

namespace pc {
namespace {

constexpr int MaxFiles = 8;

// A wait and its outcome, on the waiting task's stack: a task switched in while one task
// waits may enter a wait of its own.
struct Request {
  const int* files;
  int count;
  std::uint32_t microseconds;
  bool setInterruptFlag;
  InputWaitEnd end;
};
// The wait being entered (CPU thread only; read before anything can nest).
Request* entering = nullptr;

std::int64_t Nanoseconds(const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

std::int64_t Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return Nanoseconds(now);
}

timespec Span(std::int64_t nanoseconds) {
  return {time_t(nanoseconds / 1'000'000'000), long(nanoseconds % 1'000'000'000)};
}

bool InterruptToTake() { return InterruptsEnabled() && core::InterruptPending(); }

// One ppoll with the CPU's signals open; true when a file is ready. A failure other than
// a signal counts as ready too: the caller's look at the files finds out what it is,
// where a retry here would spin until the deadline.
bool PollOnce(pollfd* polled, int count, std::int64_t nanoseconds, const sigset_t& open) {
  const timespec span = Span(nanoseconds);
  core::SetMarkedWait(true);
  const int ready = ppoll(polled, nfds_t(count), &span, &open);
  core::SetMarkedWait(false);
  return ready > 0 || (ready < 0 && errno != EINTR);
}

InputWaitEnd WaitWithSignalsBlocked(const Request& request, const sigset_t& open) {
  pollfd polled[MaxFiles];
  const int count = request.count < MaxFiles ? request.count : MaxFiles;
  for (int i = 0; i < count; ++i) polled[i] = {request.files[i], POLLIN, 0};
  const std::uint64_t before = GetInterruptCounts().delivered;
  const std::int64_t deadline = Now() + std::int64_t(request.microseconds) * 1000;
  for (;;) {
    // A delivered interrupt ends the wait; a signal that delivered nothing (a retry, a
    // tick with IF clear) only wakes it.
    if (GetInterruptCounts().delivered != before || InterruptToTake()) return InputWaitEnd::Interrupted;
    const std::int64_t left = deadline - Now();
    if (left <= 0) return InputWaitEnd::TimedOut;
    if (PollOnce(polled, count, left, open)) return InputWaitEnd::Ready;
  }
}

void WaitForInput() {
  Request& request = *entering;
  {
    const core::CpuSignalsHeld held;
    // sti with the signals held: an interrupt already pending ends the wait at once.
    if (request.setInterruptFlag) core::SetInterruptFlag(1);
    request.end = WaitWithSignalsBlocked(request, held.open);
  }
  if (InterruptToTake()) core::DeliverInterrupts(false, false);
}

}  // namespace

InputWaitEnd InterruptibleWaitForInput(const int* files, int count, std::uint32_t microseconds,
                                       bool setInterruptFlag) {
  const int savedErrno = errno;
  Request request{files, count, microseconds, setInterruptFlag, InputWaitEnd::TimedOut};
  entering = &request;
  core::RunBelowCountedBlock(WaitForInput);
  errno = savedErrno;
  core::CheckHaltRequest();
  return request.end;
}

}  // namespace pc
