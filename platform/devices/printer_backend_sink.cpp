// The printer's buffer towards the host and the thread that empties it.
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/devices/printer_backend.h"

namespace pc {
namespace {

// How long a host side that takes nothing may hold up the end of the program.
constexpr auto GiveUpAfter = std::chrono::seconds(5);
constexpr int PollMs = 100;

}  // namespace

PrinterSink::PrinterSink(std::unique_ptr<HostOutput> output, FailureNotice notice)
    : output_(std::move(output)), notice_(notice), ring_(new std::uint8_t[Capacity]) {
  // Only the virtual processor's thread may receive signals (the INTR line, termination
  // requests); the writer starts with every signal blocked, so a command that has gone away
  // gives EPIPE, not a SIGPIPE that ends the program.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  thread_ = std::thread([this] { Run(); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

std::size_t PrinterSink::Stop() {
  if (thread_.joinable()) {
    stopping_.store(true);
    Wake();
    thread_.join();
  }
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
  failed_.store(false);
  Wake();
}

void PrinterSink::SetHeld(bool held) {
  held_.store(held);
  Wake();
  std::lock_guard<std::mutex> lock(settledMutex_);
  settled_.notify_all();
}

void PrinterSink::WaitSettled() {
  std::unique_lock<std::mutex> lock(settledMutex_);
  settled_.wait(lock, [this] { return !CanWrite(); });
}

bool PrinterSink::CanWrite() const { return !held_.load() && !failed_.load() && Pending() > 0; }

void PrinterSink::Wake() {
  wakeups_.fetch_add(1);
  wakeups_.notify_one();
}

// Write one contiguous piece of the ring; the number of bytes the host took.
std::size_t PrinterSink::WriteSome() {
  std::size_t head = head_.load(std::memory_order_relaxed);
  std::size_t tail = tail_.load(std::memory_order_acquire);
  std::size_t offset = head % Capacity;
  std::size_t count = std::min(tail - head, Capacity - offset);
  long written = output_->Write(ring_.get() + offset, count);
  if (written > 0) {
    head_.store(head + std::size_t(written), std::memory_order_release);
    return std::size_t(written);
  }
  if (written < 0 && errno == EINTR) return 0;
  if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
    output_->WaitWritable(PollMs);
    return 0;
  }
  // The host refused the bytes: keep them, show the error, wait to be told to retry.
  std::string reason = std::strerror(errno);
  {
    std::lock_guard<std::mutex> lock(settledMutex_);
    failureReason_ = reason;
    failed_.store(true);
  }
  if (notice_) notice_(reason);
  return 0;
}

void PrinterSink::Run() {
  auto lastProgress = std::chrono::steady_clock::now();
  for (;;) {
    std::uint32_t seen = wakeups_.load();
    if (CanWrite()) {
      if (WriteSome() > 0) {
        lastProgress = std::chrono::steady_clock::now();
      } else if (stopping_.load() && std::chrono::steady_clock::now() - lastProgress > GiveUpAfter) {
        break;
      }
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(settledMutex_);
      settled_.notify_all();
    }
    // Bytes put just before the stop may have been missed by the check above; seeing the
    // stop makes them visible, so look once more before leaving.
    if (stopping_.load()) {
      if (CanWrite()) continue;
      break;
    }
    wakeups_.wait(seen);
  }
  std::lock_guard<std::mutex> lock(settledMutex_);
  settled_.notify_all();
}

}  // namespace pc
