// The line side of a UART, run by its device thread: bytes between the backend and the
// UART's receiver and transmitter, woken at the due moments of the programmed rate.
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "virtualpc/cpu/power.h"
#include "virtualpc/devices/uart_model.h"

namespace pc {

namespace {

constexpr std::size_t SendBufferLimit = 64 * 1024;

timespec ToTimespec(std::chrono::nanoseconds d) {
  if (d.count() < 0) d = std::chrono::nanoseconds(0);
  timespec ts;
  ts.tv_sec = time_t(d.count() / 1'000'000'000);
  ts.tv_nsec = long(d.count() % 1'000'000'000);
  return ts;
}

// Device threads take no signals but their own faults: the INTR signals and termination requests are for the
// CPU thread. The mask is inherited, so it is set around the thread's creation.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    FillHostThreadMask(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved_);
  }
  ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

}  // namespace

Uart::Uart(Word base, int irq, std::string name, std::unique_ptr<SerialBackend> backend)
    : base_(base), irq_(irq), name_(std::move(name)), backend_(std::move(backend)),
      loopback_(backend_->Loopback()) {
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  r_.shiftDone = rx_.rxDue = SerialClock::now();
}

Uart::~Uart() {
  Stop();
  if (wakeFd_ >= 0) close(wakeFd_);
}

void Uart::Start() {
  if (thread_.joinable()) return;
  stop_ = false;
  AllSignalsBlocked blocked;
  thread_ = std::thread([this] { Run(); });
}

void Uart::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  Notify();
  thread_.join();
}

void Uart::Notify() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
}

void Uart::Run() {
  while (!stop_) RunOnce();
}

// Hand what the transmitter shifted out to the peer; without one, it is lost and counted.
void Uart::SendToPeer() {
  int fd = backend_->DataFd();
  if (fd < 0) {
    lost_.fetch_add(sendBuffer_.size(), std::memory_order_relaxed);
    sendBuffer_.clear();
    return;
  }
  // A broken connection's SIGPIPE stays pending on this thread, which blocks it; the
  // write reports EPIPE.
  ssize_t n = write(fd, sendBuffer_.data(), sendBuffer_.size());
  if (n > 0) {
    sendBuffer_.erase(sendBuffer_.begin(), sendBuffer_.begin() + n);
  } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
    lost_.fetch_add(sendBuffer_.size(), std::memory_order_relaxed);
    sendBuffer_.clear();
    PeerReset(fd);
  }
}

// The bytes on the wire behind those the receiver holds complete: the line has not taken
// them yet.
std::size_t Uart::DropWireLocked() {
  const std::size_t dropped = rx_.wire.count - rx_.completed;
  rx_.wire.count = rx_.completed;
  return dropped;
}

// The peer reset the connection, or left in a way that ends it: what it sent and the line
// has not taken is nobody's now. It is read away (a reset socket still gives what it had
// queued before it reports the reset) and counted, so the next peer is served at once
// instead of behind a backlog that drains at the line's rate.
void Uart::PeerReset(int fd) {
  std::uint64_t dropped = 0;
  Byte scratch[64 * 1024];
  for (ssize_t n; fd >= 0 && (n = read(fd, scratch, sizeof scratch)) != 0;) {
    if (n > 0) {
      dropped += std::uint64_t(n);
    } else if (errno != EINTR) {
      break;
    }
  }
  Lock();
  dropped += DropWireLocked();
  UpdateIrqLocked(false);
  Unlock();
  dropped_.fetch_add(dropped, std::memory_order_relaxed);
  backend_->PeerGone(dropped);
}

void Uart::ReceiveFromPeer(int fd) {
  Byte buffer[4096];
  Lock();
  std::size_t room = rx_.wire.Room();
  Unlock();
  if (room == 0) return;
  ssize_t n = read(fd, buffer, std::min(room, sizeof buffer));
  if (n > 0) {
    Lock();
    AcceptFromPeerLocked(buffer, std::size_t(n), SerialClock::now());
    AdvanceLocked(SerialClock::now());
    UpdateIrqLocked(false);
    Unlock();
  } else if (n == 0) {
    backend_->PeerGone(0);  // an orderly end: every byte it sent has been taken
  } else if (errno != EAGAIN && errno != EINTR) {
    PeerReset(fd);
  }
}

void Uart::RunOnce() {
  const auto now = SerialClock::now();
  int fd = backend_->DataFd();

  // Catch the registers up, take what was shifted out, note when to look again.
  std::optional<TimePoint> due;
  std::size_t wireRoom;
  Lock();
  peerPresent_ = loopback_ || fd >= 0;
  if (!(r_.mcr & McrLoop)) SetModemStatusLocked(ModemStatusLocked());
  AdvanceLocked(now);
  UpdateIrqLocked(false);
  while (!outgoing_.Empty() && sendBuffer_.size() < SendBufferLimit) sendBuffer_.push_back(outgoing_.Pop());
  if (r_.shifting) due = r_.shiftDone;
  if (rx_.completed < rx_.wire.count && rx_.completed < ReceiveHold)
    due = due ? std::min(*due, rx_.rxDue) : rx_.rxDue;
  wireRoom = rx_.wire.Room();
  SerialLine line{DivisorLocked(), r_.lcr};
  Unlock();

  unsigned version = lineVersion_.load();
  if (version != appliedLineVersion_) {
    appliedLineVersion_ = version;
    backend_->ApplyLine(line);
  }
  if (!sendBuffer_.empty() && fd < 0) SendToPeer();
  if (auto d = backend_->Deadline()) {
    if (*d <= now) {
      backend_->OnDeadline();
      return;
    }
    due = due ? std::min(*due, *d) : *d;
  }

  std::vector<pollfd> waits;
  waits.push_back({wakeFd_, POLLIN, 0});
  fd = backend_->DataFd();
  // Watched also while the line is full and there is nothing to send: an error or hang-up
  // (a peer's reset) is reported whatever the events, and must be seen at once.
  if (fd >= 0) {
    short events = 0;
    if (wireRoom > 0) events |= POLLIN;
    if (!sendBuffer_.empty()) events |= POLLOUT;
    waits.push_back({fd, events, 0});
  }
  std::size_t backendWaits = waits.size();
  backend_->AddWaits(waits);

  timespec timeout;
  timespec* timeoutPtr = nullptr;
  if (due) {
    timeout = ToTimespec(std::chrono::duration_cast<std::chrono::nanoseconds>(*due - SerialClock::now()));
    timeoutPtr = &timeout;
  }
  if (ppoll(waits.data(), waits.size(), timeoutPtr, nullptr) <= 0) return;

  if (waits[0].revents & POLLIN) {
    std::uint64_t count;
    [[maybe_unused]] ssize_t n = read(wakeFd_, &count, sizeof count);
  }
  if (fd >= 0 && backendWaits > 1 && waits[1].revents) {
    const short got = waits[1].revents;
    if (got & POLLERR) {
      PeerReset(fd);
    } else {
      if (got & (POLLIN | POLLHUP)) ReceiveFromPeer(fd);
      if ((got & POLLOUT) && backend_->DataFd() == fd) SendToPeer();
    }
  }
  for (std::size_t i = backendWaits; i < waits.size(); ++i)
    if (waits[i].revents) backend_->OnWaitReady(waits[i]);
  if (backend_->PeerLeftQuietly()) PeerReset(backend_->DataFd());
}

}  // namespace pc
