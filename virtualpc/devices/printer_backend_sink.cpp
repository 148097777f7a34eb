// The printer's buffer towards the host and the thread that empties it.
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "virtualpc/cpu/power.h"
#include "virtualpc/devices/printer_backend.h"

namespace pc {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int PollMs = 100;    // a full pipe, or a command that may end, is looked at this often
constexpr int ConfirmMs = 10;  // bytes written and not yet read are checked this often

// The wake-up word is waited on with a timeout, which std::atomic's wait does not offer.
void WaitForChange(std::atomic<std::uint32_t>& word, std::uint32_t seen, int timeoutMs) {
  timespec limit{timeoutMs / 1000, long(timeoutMs % 1000) * 1000000L};
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen,
          timeoutMs < 0 ? nullptr : &limit, nullptr, 0);
}

void WakeWaiter(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
          nullptr, 0);
}

}  // namespace

PrinterSink::PrinterSink(std::unique_ptr<HostOutput> output, FailureNotice notice)
    : output_(std::move(output)), notice_(notice), ring_(new std::uint8_t[Capacity]) {
  // Only the virtual processor's thread may receive signals (the INTR line, termination
  // requests); the writer starts with every signal but the faults blocked, so a command that has gone away
  // gives EPIPE, not a SIGPIPE that ends the program.
  sigset_t all, old;
  FillHostThreadMask(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  thread_ = std::thread([this] { Run(); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

std::size_t PrinterSink::Stop(std::string* ending) {
  if (thread_.joinable()) {
    deadline_ = Clock::now() + PrinterEndGrace;
    stopping_.store(true);
    Wake();
    thread_.join();
  }
  if (ending) *ending = ending_;
  return Pending();
}

bool PrinterSink::Put(std::uint8_t byte) {
  std::size_t tail = tail_.load(std::memory_order_relaxed);
  if (tail - head_.load(std::memory_order_acquire) == Capacity) return false;
  ring_[tail % Capacity] = byte;
  tail_.store(tail + 1, std::memory_order_release);
  Wake();
  return true;
}

bool PrinterSink::Full() const { return Pending() == Capacity; }

std::size_t PrinterSink::Pending() const {
  return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire);
}

std::string PrinterSink::FailureReason() const {
  std::lock_guard<std::mutex> lock(settledMutex_);
  return failureReason_;
}

void PrinterSink::Retry() {
  retry_.store(true);
  Wake();
}

void PrinterSink::SetHeld(bool held) {
  held_.store(held);
  Wake();
  NotifySettled();
}

void PrinterSink::WaitSettled() {
  std::unique_lock<std::mutex> lock(settledMutex_);
  settled_.wait(lock, [this] { return !HasWork(); });
}

bool PrinterSink::ShouldWrite() const {
  return !held_.load() && !failed_.load() && sent_.load() < tail_.load();
}

// Something the thread will still do by itself: a retry, bytes to write, bytes the host
// has not read yet.
bool PrinterSink::HasWork() const {
  if (retry_.load()) return true;
  if (failed_.load()) return false;
  return ShouldWrite() || head_.load() < sent_.load();
}

void PrinterSink::NotifySettled() {
  std::lock_guard<std::mutex> lock(settledMutex_);
  settled_.notify_all();
}

void PrinterSink::Wake() {
  wakeups_.fetch_add(1);
  WakeWaiter(wakeups_);
}

void PrinterSink::Sleep(std::uint32_t seen, int timeoutMs) { WaitForChange(wakeups_, seen, timeoutMs); }

// The host has read everything written but what it reports unread.
void PrinterSink::Confirm() {
  std::size_t sent = sent_.load(), head = head_.load();
  if (head == sent) return;
  std::size_t unread = std::min(output_->Unread(), sent - head);
  if (sent - unread != head) {
    head_.store(sent - unread, std::memory_order_release);
    NotifySettled();
  }
}

void PrinterSink::Fail(const std::string& reason) {
  {
    std::lock_guard<std::mutex> lock(settledMutex_);
    failureReason_ = reason;
    failed_.store(true);
  }
  settled_.notify_all();
  if (notice_) notice_(reason);
}

// The command ended or closed its input: what it had not read went with its pipe, so it
// is written again to the next one, from the first byte it did not read.
void PrinterSink::HostGone() {
  Confirm();
  sent_.store(head_.load());
  std::string how = output_->Finish(Clock::now() + PrinterKillGrace);
  std::size_t unread = Pending();
  Fail("the command ended (" + (how.empty() ? std::string("exit status 0") : how) + ") with " +
       std::to_string(unread) + (unread == 1 ? " byte" : " bytes") + " of the printout not read");
}

// <printer-ok> after a failure: a command that went away is started again.
void PrinterSink::TryAgain() {
  if (!failed_.load()) return;
  if (std::string error; !output_->Restart(error)) {
    Fail(error);
    return;
  }
  failed_.store(false);
}

// Write one contiguous piece of the ring; the number of bytes the host took.
std::size_t PrinterSink::WriteSome() {
  std::size_t sent = sent_.load(std::memory_order_relaxed);
  std::size_t tail = tail_.load(std::memory_order_acquire);
  std::size_t offset = sent % Capacity;
  std::size_t count = std::min(tail - sent, Capacity - offset);
  long written = output_->Write(ring_.get() + offset, count);
  if (written > 0) {
    sent_.store(sent + std::size_t(written));
    Confirm();
    return std::size_t(written);
  }
  if (written < 0 && errno == EINTR) return 0;
  if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
    output_->WaitWritable(PollMs);
    return 0;
  }
  if (errno == EPIPE) {
    HostGone();
    return 0;
  }
  // The host refused the bytes: keep them, show the error, wait to be told to retry.
  Fail(std::strerror(errno));
  return 0;
}

void PrinterSink::Run() {
  for (;;) {
    std::uint32_t seen = wakeups_.load();
    // Cleared once done: until then a waiter for the settled state still sees work.
    if (retry_.load()) {
      TryAgain();
      retry_.store(false);
    }
    Confirm();
    if (!failed_.load() && output_->Gone()) {
      HostGone();
      continue;
    }
    bool stopping = stopping_.load();
    if (stopping && (!HasWork() || Clock::now() >= deadline_)) break;
    if (ShouldWrite()) {
      WriteSome();
      continue;
    }
    NotifySettled();
    bool unread = !failed_.load() && head_.load() < sent_.load();
    if (unread || stopping) {
      Sleep(seen, ConfirmMs);
    } else {
      Sleep(seen, output_->Watched() ? PollMs : -1);
    }
  }
  ending_ = output_->Finish(deadline_);
  NotifySettled();
}

}  // namespace pc
