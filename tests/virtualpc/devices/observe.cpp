/*
 * Collects device messages for the tests and reads the 8259's request lines. A static initializer
 * installs Record as a message sink before any test runs, and the messages are appended to one
 * list under messageLock. WaitForMessage polls copies of that list.
 */
#include "tests/virtualpc/devices/observe.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "virtualpc/devices/pic.h"
#include "virtualpc/panel/device_messages.h"

namespace observe {

namespace {

std::mutex messageLock;
std::vector<std::string> messages;

void Record(const std::string& text) {
  std::lock_guard<std::mutex> hold(messageLock);
  messages.push_back(text);
}

// Before any test: the messages come here instead of standard error.
const bool recording = [] {
  pc::SetMessageSinks({&Record, nullptr});
  return true;
}();

}  // namespace

bool IrqHigh(int irq) { return (pc::PicRequests() & (1u << irq)) != 0; }

// Returns a copy, so callers can walk the list without holding the lock while Record appends.
std::vector<std::string> Messages() {
  std::lock_guard<std::mutex> hold(messageLock);
  return messages;
}

std::string WaitForMessage(const std::string& prefix) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    for (const std::string& m : Messages())
      if (m.rfind(prefix, 0) == 0) return m.substr(prefix.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {};
}

}  // namespace observe
