/*
 * Carries bytes between DOSBox, connected over loopback, and a TCP peer, on one thread that polls
 * both sides. Start opens the listeners before it creates the thread, so the DOSBox port is known
 * once it returns. From then on Run uses the descriptors until Stop wakes it through a pipe, joins
 * it and closes them. A descriptor of -1 means that side is absent, and this decides whether a
 * pass of the loop accepts, connects or moves bytes.
 */
#include "dosrun/relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>

namespace dosrun {
namespace {

constexpr int RetryMs = 1000;

// Resetting to -1 makes a second close harmless and marks the side as absent for Run.
void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Returns the first address that can be bound, or -1 with the reason in *error. Port 0 lets the
// system choose a free port, which boundPort then receives.
int OpenListener(const std::string& host, unsigned port, std::string* error, unsigned* boundPort) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0) {
    *error = host + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1) != 0) {
      *error = host + ":" + std::to_string(port) + ": " + std::strerror(errno);
      CloseFd(&fd);
    }
  }
  freeaddrinfo(found);
  if (fd >= 0 && boundPort) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // The real port is known only after bind, so it is read back from the socket.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *boundPort = ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                                     : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  }
  return fd;
}

int ConnectTo(const std::string& host, unsigned port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) CloseFd(&fd);
  }
  freeaddrinfo(found);
  if (fd >= 0) {
    int one = 1;
    // Serial traffic is often single bytes; without this the system could hold small writes back
    // to join them.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

// send may take only part of the data, so the rest is offered again. MSG_NOSIGNAL turns a vanished
// receiver into an error return instead of a SIGPIPE that would end the runner.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

}  // namespace

SerialRelay::~SerialRelay() { Stop(); }

std::string SerialRelay::Start(const SerialSpec& spec, const std::string& portName) {
  spec_ = spec;
  portName_ = portName;
  std::string error;
  dosboxListen_ = OpenListener("127.0.0.1", 0, &error, &dosboxPort_);
  if (dosboxListen_ < 0) return portName + ": " + error;
  if (spec.kind == SerialSpec::Kind::Listen) {
    peerListen_ = OpenListener(spec.host, spec.port, &error, nullptr);
    if (peerListen_ < 0) {
      // Closed here because a failed Start leaves no half-open relay for DOSBox to connect to.
      CloseFd(&dosboxListen_);
      return portName + ": cannot listen on " + error;
    }
  }
  if (pipe2(stopPipe_, O_CLOEXEC) != 0) return portName + ": " + std::strerror(errno);
  thread_ = std::thread([this] { Run(); });
  return {};
}

void SerialRelay::Stop() {
  // Without a running thread, after a failed Start or an earlier Stop, only the closing below
  // remains, so calling Stop again does no harm.
  if (thread_.joinable()) {
    char stop = 1;
    (void)!write(stopPipe_[1], &stop, 1);
    thread_.join();
  }
  // Only after the join, since Run may be polling or reading these until it has ended.
  for (int* fd : {&dosboxListen_, &dosbox_, &peerListen_, &peer_, &stopPipe_[0], &stopPipe_[1]}) CloseFd(fd);
}

void SerialRelay::Say(const std::string& message) const { std::cerr << portName_ << ": " << message << "\n"; }

bool SerialRelay::ConnectPeer() {
  peer_ = ConnectTo(spec_.host, spec_.port);
  if (peer_ >= 0) Say("connected to " + spec_.host + ":" + std::to_string(spec_.port));
  return peer_ >= 0;
}

// One read from `from`, written to *to when there is one (a lost peer closes its end).
void SerialRelay::Pump(int from, int* to, bool fromPeer) {
  char buffer[4096];
  ssize_t n = recv(from, buffer, sizeof buffer, 0);
  if (n < 0 && errno == EINTR) return;
  // 0 is an orderly close and a negative count an error; both end the connection, and Run then
  // goes back to waiting for that side.
  if (n <= 0) {
    if (fromPeer) {
      CloseFd(&peer_);
      Say("peer left");
    } else {
      CloseFd(&dosbox_);
    }
    return;
  }
  // With *to at -1 the bytes just read are dropped. A failed write to the peer closes it here; one
  // towards DOSBox is left for DOSBox's own next read to notice.
  if (*to >= 0 && !WriteAll(*to, buffer, std::size_t(n)) && !fromPeer) {
    CloseFd(&peer_);
    Say("peer left");
  }
}

void SerialRelay::Run() {
  auto nextTry = std::chrono::steady_clock::now();
  for (;;) {
    // nextTry moves only after a failed attempt, so a peer lost after a long connection is tried
    // again at once.
    if (spec_.kind == SerialSpec::Kind::Connect && peer_ < 0 && std::chrono::steady_clock::now() >= nextTry) {
      if (!ConnectPeer()) nextTry = std::chrono::steady_clock::now() + std::chrono::milliseconds(RetryMs);
    }
    pollfd fds[4];
    int count = 0;
    // The slots are fixed: 0 the stop pipe, 1 the DOSBox side, 2 the peer side when it is polled.
    fds[count++] = {stopPipe_[0], POLLIN, 0};
    // While a connection exists its listener is not polled, so a second caller waits in the
    // backlog until the first has left.
    int dosboxSide = dosbox_ >= 0 ? dosbox_ : dosboxListen_;
    fds[count++] = {dosboxSide, POLLIN, 0};
    int peerSide = peer_ >= 0 ? peer_ : peerListen_;
    // A peer's bytes wait in its socket until DOSBox is there to take them.
    bool pollPeer = peerSide >= 0 && (peer_ < 0 || dosbox_ >= 0);
    if (pollPeer) fds[count++] = {peerSide, POLLIN, 0};
    // The timeout brings the loop round for the next connection attempt even when nothing arrives.
    // After EINTR the revents are still the zeros set above, so the pass does nothing.
    if (poll(fds, nfds_t(count), RetryMs) < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    if (fds[1].revents) {
      if (dosbox_ < 0) {
        dosbox_ = accept4(dosboxListen_, nullptr, nullptr, SOCK_CLOEXEC);
      } else {
        Pump(dosbox_, &peer_, false);
      }
    }
    if (pollPeer && fds[2].revents) {
      if (peer_ < 0) {
        peer_ = accept4(peerListen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer_ >= 0) Say("peer connected");
      } else {
        Pump(peer_, &dosbox_, true);
      }
    }
  }
}

}  // namespace dosrun
