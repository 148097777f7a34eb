// The serial relay between DOSBox's null modem and a TCP peer, with sockets standing in for
// both ends. Reads carry a generous time limit only so that a fault fails instead of hanging.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "dosrun/relay.h"

namespace dosrun {
namespace {

// Owns one descriptor. The move constructor rules out copying and leaves -1 behind, so each
// descriptor is closed by a single destructor.
class Socket {
 public:
  // Accepted descriptors pass through here as well, so reads at both ends of a test have the ten
  // second limit.
  explicit Socket(int fd = -1) : fd_(fd) {
    timeval limit{10, 0};
    if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }

  static Socket Connect(unsigned port) {
    Socket s(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address = Loopback(port);
    if (connect(s.fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      ADD_FAILURE() << "cannot connect to port " << port;
    return s;
  }

  // A listener on a port of its own; *port tells which.
  static Socket Listen(unsigned* port) {
    Socket s(socket(AF_INET, SOCK_STREAM, 0));
    // Port 0 asks the system to choose a port; getsockname then reads back which one it gave.
    sockaddr_in address = Loopback(0);
    bind(s.fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(s.fd_, 1);
    socklen_t length = sizeof address;
    getsockname(s.fd_, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return s;
  }

  Socket Accept() const { return Socket(accept(fd_, nullptr, nullptr)); }

  void Send(const std::string& text) const { ASSERT_EQ(send(fd_, text.data(), text.size(), 0), ssize_t(text.size())); }

  // TCP is a byte stream and may deliver a text in pieces, so this loops until count bytes are in.
  // It never asks for more than are missing, which leaves later bytes for the next call. A close,
  // error or timeout returns what came so far.
  std::string Receive(std::size_t count) const {
    std::string got;
    char buffer[256];
    while (got.size() < count) {
      ssize_t n = recv(fd_, buffer, std::min(sizeof buffer, count - got.size()), 0);
      if (n <= 0) break;
      got.append(buffer, std::size_t(n));
    }
    return got;
  }

 private:
  static sockaddr_in Loopback(unsigned port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }
  int fd_;
};

unsigned FreePort() {
  unsigned port = 0;
  // The returned temporary closes at the end of this statement, which releases the port for the
  // relay to listen on.
  Socket::Listen(&port);
  return port;
}

TEST(SerialRelay, ListenServesOnePeerAtATimeAndHoldsItsBytesForDosbox) {
  SerialRelay relay;
  unsigned port = FreePort();
  // Start returns an empty string on success and the reason otherwise.
  ASSERT_EQ(relay.Start(SerialSpec{SerialSpec::Kind::Listen, "127.0.0.1", port}, "COM1"), "");
  // The peer speaks before DOSBox is connected: nothing is lost.
  Socket peer = Socket::Connect(port);
  peer.Send("early");
  Socket dosbox = Socket::Connect(relay.DosboxPort());
  EXPECT_EQ(dosbox.Receive(5), "early");
  dosbox.Send("to the peer");
  EXPECT_EQ(peer.Receive(11), "to the peer");
  // A second peer is served once the first has left.
  { Socket gone = std::move(peer); }
  // The first peer was closed when the inner block ended. The dosbox connection stays open
  // throughout and must carry on with the new peer.
  Socket next = Socket::Connect(port);
  next.Send("again");
  EXPECT_EQ(dosbox.Receive(5), "again");
  dosbox.Send("back");
  EXPECT_EQ(next.Receive(4), "back");
}

TEST(SerialRelay, ConnectReachesThePeerForDosbox) {
  unsigned port = 0;
  Socket listener = Socket::Listen(&port);
  SerialRelay relay;
  ASSERT_EQ(relay.Start(SerialSpec{SerialSpec::Kind::Connect, "127.0.0.1", port}, "COM2"), "");
  Socket peer = listener.Accept();
  Socket dosbox = Socket::Connect(relay.DosboxPort());
  peer.Send("from the peer");
  EXPECT_EQ(dosbox.Receive(13), "from the peer");
  dosbox.Send("from DOS");
  EXPECT_EQ(peer.Receive(8), "from DOS");
}

TEST(SerialRelay, AListenPortInUseIsRefusedWithItsName) {
  unsigned port = 0;
  // Unlike the one in FreePort, this listener lives to the end of the test, so the port is still
  // taken when Start tries it.
  Socket taken = Socket::Listen(&port);
  SerialRelay relay;
  std::string error = relay.Start(SerialSpec{SerialSpec::Kind::Listen, "127.0.0.1", port}, "COM1");
  EXPECT_NE(error.find("COM1: cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos) << error;
}

}  // namespace
}  // namespace dosrun
