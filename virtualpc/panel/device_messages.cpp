/*
 * Hands device text and transcript bytes to two installable function pointers, with standard error
 * as the fallback for text alone.
 */
#include "virtualpc/panel/device_messages.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace pc {
namespace {

std::atomic<void (*)(const std::string&)> messageSink{nullptr};
std::atomic<void (*)(unsigned char)> transcriptSink{nullptr};
std::mutex stderrLock;

}  // namespace

void WriteToStandardError(const std::string& text) {
  std::lock_guard guard(stderrLock);
  std::string line = text + "\n";
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // A short write goes on with the rest under the same lock, so lines from two threads cannot
    // mix.
    data += n;
    left -= std::size_t(n);
  }
}

void DeviceMessage(const std::string& text) {
  // Loaded once, so a sink cleared meanwhile cannot turn the call into one through null.
  if (auto sink = messageSink.load()) {
    sink(text);
  } else {
    WriteToStandardError(text);
  }
}

void TranscriptByte(unsigned char c) {
  if (auto sink = transcriptSink.load()) sink(c);
}

void SetMessageSinks(const MessageSinks& sinks) {
  messageSink.store(sinks.message);
  transcriptSink.store(sinks.transcript);
}

}  // namespace pc
