// A pty as the serial line: a peer that opens its slave and closes it again is announced.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "virtualpc/devices/serial_backend.h"
#include "virtualpc/panel/device_messages.h"

namespace {

std::mutex lock;
std::vector<std::string> messages;

void Keep(const std::string& text) {
  std::lock_guard guard(lock);
  messages.push_back(text);
}

bool Said(const std::string& text) {
  std::lock_guard guard(lock);
  for (const std::string& m : messages)
    if (m == text) return true;
  return false;
}

// Serves the backend's own waits, as the UART's device thread does, until text is said
// (or a generous bound passes, for a test that fails rather than hangs).
bool ServeUntilSaid(pc::SerialBackend& backend, const std::string& text) {
  for (int round = 0; round < 200 && !Said(text); ++round) {
    std::vector<pollfd> waits;
    backend.AddWaits(waits);
    if (::poll(waits.data(), waits.size(), 50) <= 0) continue;
    for (const pollfd& w : waits)
      if (w.revents) backend.OnWaitReady(w);
    // A peer that left is the UART's to act on: it drops what that peer sent, then calls.
    if (backend.PeerLeftQuietly()) backend.PeerGone(0);
  }
  return Said(text);
}

TEST(PtyBackend, APeerOpeningAndClosingTheSlaveIsAnnounced) {
  pc::MessageSinks sinks;
  sinks.message = Keep;
  pc::SetMessageSinks(sinks);
  auto backend = pc::MakeSerialBackend("pty", "COM1");
  std::string path;
  {
    std::lock_guard guard(lock);
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_EQ(messages[0].rfind("COM1: pty ", 0), 0u) << messages[0];
    path = messages[0].substr(10);
  }
  int peer = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(peer, 0);
  EXPECT_TRUE(ServeUntilSaid(*backend, "COM1: a peer opened " + path));
  // A second descriptor of the same peer is no new peer; only the last close counts.
  int again = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  ::close(again);
  ::close(peer);
  EXPECT_TRUE(ServeUntilSaid(*backend, "COM1: the peer closed " + path));
  std::lock_guard guard(lock);
  int opened = 0;
  for (const std::string& m : messages) opened += m.find("opened") != std::string::npos;
  EXPECT_EQ(opened, 1);
  pc::SetMessageSinks({});
}

}  // namespace
