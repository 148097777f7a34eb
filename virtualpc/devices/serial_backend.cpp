// The backends of the serial line: loopback, pty, TCP (connecting or listening), a host
// tty. Each keeps its descriptors non-blocking; the device thread does all the waiting.
#include "virtualpc/devices/serial_backend.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "virtualpc/cpu/power.h"
#include "virtualpc/devices/uart.h"
#include "virtualpc/panel/device_messages.h"

namespace pc {

namespace {

constexpr const char* LoopbackHost = "127.0.0.1";
constexpr auto ReconnectDelay = std::chrono::seconds(1);

std::string ErrnoText() { return std::strerror(errno); }

// Five digits at most keep strtol far from overflow; "99999" still converts and then fails the
// range test. Signs and blanks, which strtol would accept, are refused by the digit loop.
bool IsPortNumber(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  long n = std::strtol(text.c_str(), nullptr, 10);
  return n >= 1 && n <= 65535;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

std::string AddressText(const sockaddr* address) {
  char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "?";
  socklen_t length = address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  // The numeric flags keep this from asking a name server, which could hold up the calling thread.
  getnameinfo(address, length, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
  return std::string(host) + ":" + port;
}

// Resolve at start-up, so that a host name that does not resolve is a start-up error.
std::vector<sockaddr_storage> Resolve(const HostPort& where, bool passive, const std::string& spec) {
  addrinfo hints{};
  // Either address family will do; the callers try the results in the order the resolver gives
  // them.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(where.host.c_str(), where.port.c_str(), &hints, &found);
  if (rc != 0) throw std::runtime_error(spec + ": " + gai_strerror(rc));
  // The addresses are copied out so that the resolver's list can be freed here, and so that the
  // connecting backend can try again later without another lookup.
  std::vector<sockaddr_storage> addresses;
  for (addrinfo* a = found; a; a = a->ai_next) {
    sockaddr_storage s{};
    std::memcpy(&s, a->ai_addr, a->ai_addrlen);
    addresses.push_back(s);
  }
  freeaddrinfo(found);
  return addresses;
}

socklen_t AddressLength(const sockaddr_storage& s) {
  return s.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// Holds no descriptor: it only answers that the line is looped back, and gives -1 as the TCP
// backends do while they have no peer.
class LoopbackBackend final : public SerialBackend {
 public:
  bool Loopback() const override { return true; }
  int DataFd() const override { return -1; }
};

// A pty whose slave a peer opens. The slave stays open here too, so that a peer that
// closes it (or never opens it) leaves the master working instead of reporting EIO; the
// master then never hears of the peer, so the slave's opens and closes are watched on its
// path instead. Events of the same kind may come as one, so a close is taken as the peer's
// leaving only once no other process holds the slave open.
class PtyBackend final : public SerialBackend {
 public:
  explicit PtyBackend(const std::string& portName) {
    // O_NOCTTY, here and on the slave, keeps the pty from becoming the program's controlling
    // terminal. The slave can be opened only after grantpt and unlockpt.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
      throw std::runtime_error(portName + ": cannot create a pty: " + ErrnoText());
    char path[128];
    if (ptsname_r(master_, path, sizeof path) != 0)
      throw std::runtime_error(portName + ": cannot name the pty: " + ErrnoText());
    path_ = path;
    // Only this user may open the line.
    chmod(path, 0600);
    slave_ = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0) throw std::runtime_error(portName + ": cannot open " + path_ + ": " + ErrnoText());
    // Raw mode stops the terminal layer from echoing bytes back to the master, translating line
    // ends or turning control characters into signals.
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    portName_ = portName;
    // The watch starts after the slave was opened above, so the program's own open is not taken
    // for a peer. Should inotify fail, the line still carries data, but a peer's coming and going
    // goes unnoticed.
    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ >= 0 && inotify_add_watch(watch_, path, IN_OPEN | IN_CLOSE) < 0) {
      close(watch_);
      watch_ = -1;
    }
    DeviceMessage(portName + ": pty " + path_);
  }
  ~PtyBackend() override {
    if (watch_ >= 0) close(watch_);
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  int DataFd() const override { return master_; }
  void AddWaits(std::vector<pollfd>& waits) override {
    if (watch_ >= 0) waits.push_back({watch_, POLLIN, 0});
  }
  void OnWaitReady(const pollfd& ready) override {
    if (ready.fd != watch_) return;
    // One read may return several records, each a header followed by len bytes of name, so the
    // step depends on the record. The buffer is aligned because the records are read in place. The
    // outer loop drains the queue until the non-blocking read has nothing more.
    alignas(inotify_event) char events[1024];
    for (ssize_t n; (n = read(watch_, events, sizeof events)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        CountPeer(event->mask);
        at += ssize_t(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  // Reading the flag clears it, so each departure noted by CountPeer is reported once.
  bool PeerLeftQuietly() override {
    const bool left = peerLeft_;
    peerLeft_ = false;
    return left;
  }
  void PeerGone(std::uint64_t dropped) override {
    DeviceMessage(portName_ + ": the peer closed " + path_ + DroppedNote(dropped));
  }

 private:
  // Keeps one attached state instead of a count, since merged events would make a count drift. If
  // a peer opens the slave twice and closes one descriptor, the /proc search still finds the other
  // and the peer stays attached. That search walks every process, so it comes last, after the
  // cheap tests.
  void CountPeer(std::uint32_t mask) {
    if ((mask & IN_OPEN) && !peerAttached_) {
      peerAttached_ = true;
      DeviceMessage(portName_ + ": a peer opened " + path_);
    }
    if ((mask & IN_CLOSE) && peerAttached_ && !AnotherProcessHoldsSlave()) {
      peerAttached_ = false;
      peerLeft_ = true;
    }
  }

  // Only this user (or root) may open the slave, and its processes' descriptors are
  // readable under /proc.
  bool AnotherProcessHoldsSlave() const {
    const std::string self = std::to_string(getpid());
    DIR* processes = opendir("/proc");
    // If /proc cannot be read, no holder is assumed, and a close then counts as the peer's
    // leaving.
    if (processes == nullptr) return false;
    bool held = false;
    while (dirent* process = readdir(processes)) {
      if (held) break;
      // Only names that begin with a digit are processes. This process is skipped because it holds
      // the slave open itself and would otherwise always be found.
      if (process->d_name[0] < '1' || process->d_name[0] > '9' || self == process->d_name) continue;
      std::string fds = std::string("/proc/") + process->d_name + "/fd";
      DIR* dir = opendir(fds.c_str());
      // The process may have ended since it was listed, or belong to another user.
      if (dir == nullptr) continue;
      while (dirent* fd = readdir(dir)) {
        char target[128];
        ssize_t n = readlink((fds + "/" + fd->d_name).c_str(), target, sizeof target - 1);
        // readlink adds no terminating zero, so the comparison takes the length it returned.
        if (n > 0 && path_.compare(0, std::string::npos, target, std::size_t(n)) == 0) {
          held = true;
          break;
        }
      }
      closedir(dir);
    }
    closedir(processes);
    return held;
  }

  int master_ = -1;
  int slave_ = -1;
  int watch_ = -1;
  bool peerAttached_ = false;
  bool peerLeft_ = false;
  std::string path_;
  std::string portName_;
};

// Connects to HOST:PORT, and again a second later whenever the peer is absent or leaves.
class TcpConnectBackend final : public SerialBackend {
 public:
  TcpConnectBackend(const HostPort& where, const std::string& spec, const std::string& portName)
      : addresses_(Resolve(where, false, spec)), name_(portName), target_(where.host + ":" + where.port) {
    // Due at once: the first attempt is made from OnDeadline, not here, so a peer that is absent
    // at start-up is no error.
    retryAt_ = SerialClock::now();
  }
  ~TcpConnectBackend() override { Drop(); }

  // While an attempt is under way the descriptor is kept back here and appears only in AddWaits.
  int DataFd() const override { return connected_ ? fd_ : -1; }
  void AddWaits(std::vector<pollfd>& waits) override {
    // A non-blocking connect reports its end, good or bad, by making the socket writable.
    if (fd_ >= 0 && !connected_) waits.push_back({fd_, POLLOUT, 0});
  }
  void OnWaitReady(const pollfd& ready) override {
    if (ready.fd != fd_ || connected_) return;
    // Writable alone does not mean connected; SO_ERROR holds the outcome, and 0 is success.
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
      Drop();
      retryAt_ = SerialClock::now() + ReconnectDelay;
      return;
    }
    Connected();
  }
  std::optional<SerialClock::time_point> Deadline() const override {
    // The state lies in fd_ and connected_: no descriptor means waiting for retryAt_, a descriptor
    // without connected_ means an attempt under way. Such an attempt has no deadline here; the
    // system's own connect timeout ends it.
    if (fd_ >= 0) return std::nullopt;
    return retryAt_;
  }
  void OnDeadline() override {
    if (fd_ < 0) StartConnect();
  }
  void PeerGone(std::uint64_t dropped) override {
    DeviceMessage(name_ + ": peer " + target_ + " left" + DroppedNote(dropped));
    Drop();
    retryAt_ = SerialClock::now() + ReconnectDelay;
  }

 private:
  void StartConnect() {
    // Each attempt moves on to the next address, so one that refuses does not keep the others from
    // being tried: with two addresses the order is 0, 1, 0, 1. The list is not empty, as Resolve
    // throws when the lookup fails.
    const sockaddr_storage& a = addresses_[next_++ % addresses_.size()];
    fd_ = socket(a.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
      retryAt_ = SerialClock::now() + ReconnectDelay;
      return;
    }
    // The connection may be complete at once; otherwise EINPROGRESS leaves fd_ open for
    // OnWaitReady to finish.
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&a), AddressLength(a)) == 0) {
      Connected();
    } else if (errno != EINPROGRESS) {
      Drop();
      retryAt_ = SerialClock::now() + ReconnectDelay;
    }
  }
  void Connected() {
    connected_ = true;
    int one = 1;
    // Sends small writes straight away instead of gathering them, as a serial line passes single
    // bytes.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    DeviceMessage(name_ + ": connected to " + target_);
  }
  // May be called with nothing open. Setting fd_ to -1 is what makes Deadline offer a retry, so
  // callers that want one set retryAt_ as well.
  void Drop() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    connected_ = false;
  }

  std::vector<sockaddr_storage> addresses_;
  std::size_t next_ = 0;
  std::string name_, target_;
  int fd_ = -1;
  bool connected_ = false;
  SerialClock::time_point retryAt_;
};

// Listens on HOST:PORT and serves one peer at a time; a second peer waits in the
// listen queue until the first has gone.
class TcpListenBackend final : public SerialBackend {
 public:
  TcpListenBackend(const HostPort& where, const std::string& spec, const std::string& portName)
      : name_(portName) {
    std::string lastError = "no address";
    // The first address that can be bound and listened on is used, and the rest are left alone.
    // The error kept for the exception is that of the last address whose bind or listen failed.
    for (const sockaddr_storage& a : Resolve(where, true, spec)) {
      int fd = socket(a.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) continue;
      int one = 1;
      // Lets a restarted program bind the port while connections of the earlier run are still in
      // TIME_WAIT.
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      if (bind(fd, reinterpret_cast<const sockaddr*>(&a), AddressLength(a)) == 0 && listen(fd, 4) == 0) {
        listen_ = fd;
        break;
      }
      // Taken before close, which may change errno.
      lastError = ErrnoText();
      close(fd);
    }
    if (listen_ < 0) throw std::runtime_error(spec + ": cannot listen: " + lastError);
    // Asks the socket for its address, because a host name may have resolved to several and the
    // message should show the one in use.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&bound), &length);
    DeviceMessage(name_ + ": listening on " + AddressText(reinterpret_cast<sockaddr*>(&bound)));
  }
  ~TcpListenBackend() override {
    if (peer_ >= 0) close(peer_);
    if (listen_ >= 0) close(listen_);
  }

  int DataFd() const override { return peer_; }
  void AddWaits(std::vector<pollfd>& waits) override {
    // The listening socket is waited on only while there is no peer. Otherwise a second caller in
    // the queue would keep it readable and make every poll return at once.
    if (peer_ < 0) waits.push_back({listen_, POLLIN, 0});
  }
  void OnWaitReady(const pollfd& ready) override {
    if (ready.fd != listen_ || peer_ >= 0) return;
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    // The flags are given here because on Linux an accepted socket does not inherit non-blocking
    // mode from the listening one.
    int fd = accept4(listen_, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // The caller may have gone again before the accept; the listening socket stays in the waits
    // for the next one.
    if (fd < 0) return;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    peer_ = fd;
    DeviceMessage(name_ + ": peer connected from " + AddressText(reinterpret_cast<sockaddr*>(&from)));
  }
  void PeerGone(std::uint64_t dropped) override {
    DeviceMessage(name_ + ": peer left" + DroppedNote(dropped));
    close(peer_);
    // With -1 here AddWaits offers the listening socket again, so a peer waiting in the queue is
    // accepted next.
    peer_ = -1;
  }

 private:
  std::string name_;
  int listen_ = -1;
  int peer_ = -1;
};

speed_t NearestSpeed(unsigned baud) {
  static constexpr struct {
    unsigned baud;
    speed_t speed;
  } speeds[] = {{50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},
                {200, B200},     {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
                {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
                {57600, B57600}, {115200, B115200}};
  speed_t best = B9600;
  unsigned bestGap = ~0u;
  for (const auto& s : speeds) {
    // The smaller is taken from the larger, since an unsigned difference would wrap. For 16457
    // baud the gaps are 6857 to 9600 and 2743 to 19200, so 19200 is chosen. On a tie the lower
    // speed stays, as only a smaller gap replaces it.
    unsigned gap = s.baud > baud ? s.baud - baud : baud - s.baud;
    if (gap < bestGap) {
      bestGap = gap;
      best = s.speed;
    }
  }
  return best;
}

// The modes of each tty line as it was found, put back when the line closes, or by the
// emergency restore of an end that skips the destructors (a fault while ending, abort).
struct FoundModes {
  // -1 marks a free slot.
  std::atomic<int> fd{-1};
  termios modes{};
};
FoundModes foundModes[2];

// Returns null when both slots are taken or the modes cannot be read; the line then still works,
// but its modes are not put back.
FoundModes* KeepFoundModes(int fd) {
  for (FoundModes& slot : foundModes) {
    if (slot.fd.load() >= 0) continue;
    if (tcgetattr(fd, &slot.modes) != 0) return nullptr;
    // Stored after the modes are filled in, so that a restore that sees the descriptor finds them
    // complete.
    slot.fd.store(fd);
    AddEmergencyRestore(RestoreSerialTtys);
    return &slot;
  }
  return nullptr;
}

// A host serial device, set to the rate and line format the program programs.
class TtyBackend final : public SerialBackend {
 public:
  TtyBackend(const std::string& path, const std::string& portName) : name_(portName) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error(portName + ": cannot open " + path + ": " + ErrnoText());
    if (!isatty(fd_)) {
      // A constructor that throws gets no destructor call, so the descriptor is closed here.
      close(fd_);
      throw std::runtime_error(portName + ": " + path + " is not a terminal device");
    }
    // Must come before ApplyLine, which changes the very modes that are to be kept.
    found_ = KeepFoundModes(fd_);
    ApplyLine(SerialLine{});
  }
  ~TtyBackend() override {
    // The modes go back while the descriptor is still open. The slot is freed before the close, so
    // an emergency restore cannot act on a descriptor number that has since been given to
    // something else.
    if (found_) {
      tcsetattr(fd_, TCSANOW, &found_->modes);
      found_->fd.store(-1);
    }
    close(fd_);
  }
  int DataFd() const override { return fd_; }
  void ApplyLine(const SerialLine& line) override {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return;
    cfmakeraw(&t);
    // CLOCAL makes the line work without a carrier signal from the other end, and CREAD turns the
    // receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    // The format bits are cleared first because cfmakeraw sets CS8 and the last format may have
    // left others set. An lcr of 0x1A then gives seven data bits, one stop bit and even parity:
    // 0x1A & 0x03 is 2 for CS7, 0x04 is clear, 0x08 and 0x10 are set.
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[line.lcr & 0x03];
    if (line.lcr & 0x04) t.c_cflag |= CSTOPB;
    if (line.lcr & 0x08) {
      t.c_cflag |= PARENB;
      // LCR bit 4 even, bit 5 stick: stick odd is mark, stick even is space.
      bool even = line.lcr & 0x10, stick = line.lcr & 0x20;
      if (!even) t.c_cflag |= PARODD;
      if (stick) t.c_cflag |= CMSPAR;
    }
    // A divisor of 0 counts as 65536, which also avoids dividing by zero; the rate is then 1 and
    // the nearest speed 50. A divisor of 12 gives 9600.
    speed_t speed = NearestSpeed(115200u / (line.divisor ? line.divisor : 65536u));
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(fd_, TCSANOW, &t);
  }

 private:
  std::string name_;
  int fd_ = -1;
  FoundModes* found_ = nullptr;
};

}  // namespace

// Empty when nothing was dropped, so callers can append it without a test.
std::string DroppedNote(std::uint64_t dropped) {
  if (dropped == 0) return {};
  return "; " + std::to_string(dropped) + (dropped == 1 ? " byte" : " bytes") +
         " it sent that the line had not yet taken " + (dropped == 1 ? "was" : "were") + " dropped";
}

// Only loads atomics and sets modes, with no lock or allocation, as it may run after a fault.
// Slots stay taken, so a second run just sets the same modes again.
void RestoreSerialTtys() {
  for (FoundModes& slot : foundModes) {
    int fd = slot.fd.load();
    if (fd >= 0) tcsetattr(fd, TCSANOW, &slot.modes);
  }
}

std::optional<HostPort> ParseHostPort(const std::string& text) {
  HostPort result;
  std::size_t colon;
  // Brackets set an IPv6 host apart from its port: "[::1]:5000" gives "::1" and "5000". Without
  // them the last colon divides the two, and text with no colon is a port alone.
  if (!text.empty() && text[0] == '[') {
    std::size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
    result.host = text.substr(1, close - 1);
    result.port = text.substr(close + 2);
  } else if ((colon = text.rfind(':')) != std::string::npos) {
    result.host = text.substr(0, colon);
    result.port = text.substr(colon + 1);
  } else {
    result.port = text;
  }
  // A missing host means this machine only, so "tcp-listen:5000" is not reachable from the network
  // unless a host is named.
  if (result.host.empty()) result.host = LoopbackHost;
  if (!IsPortNumber(result.port)) return std::nullopt;
  return result;
}

// Returns an empty string when the spec is well formed, else the message. Only the form is
// checked: names are resolved and devices opened when the backend is made, so any absolute path
// passes here.
std::string CheckSerialSpec(const std::string& spec) {
  if (spec == "none" || spec == "loopback" || spec == "pty") return {};
  for (const char* prefix : {"tcp-listen:", "tcp:"}) {
    if (StartsWith(spec, prefix)) {
      if (!ParseHostPort(spec.substr(std::strlen(prefix))))
        return "'" + spec + "': expected " + prefix + "HOST:PORT with a port of 1..65535";
      return {};
    }
  }
  if (spec.empty()) return "empty serial backend: use none, loopback, pty, tcp:HOST:PORT, tcp-listen:HOST:PORT or a tty's path";
  if (spec[0] != '/')
    return "'" + spec + "': unknown serial backend: use none, loopback, pty, tcp:HOST:PORT, tcp-listen:HOST:PORT or a tty's path";
  return {};
}

// "none" yields a null pointer, which the caller must expect; a spec that cannot be used throws.
std::unique_ptr<SerialBackend> MakeSerialBackend(const std::string& spec, const std::string& portName) {
  if (spec == "none") return nullptr;
  std::string problem = CheckSerialSpec(spec);
  if (!problem.empty()) throw std::runtime_error(portName + ": " + problem);
  if (spec == "loopback") return std::make_unique<LoopbackBackend>();
  if (spec == "pty") return std::make_unique<PtyBackend>(portName);
  // CheckSerialSpec has already parsed the address with success, so the optional holds a value. 11
  // is the length of "tcp-listen:", and 4 below that of "tcp:".
  if (StartsWith(spec, "tcp-listen:"))
    return std::make_unique<TcpListenBackend>(*ParseHostPort(spec.substr(11)), spec, portName);
  if (StartsWith(spec, "tcp:"))
    return std::make_unique<TcpConnectBackend>(*ParseHostPort(spec.substr(4)), spec, portName);
  // After the check only an absolute path can get this far.
  return std::make_unique<TtyBackend>(spec, portName);
}

}  // namespace pc
