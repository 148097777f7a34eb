/*
 * Probes the display, terminal, serial ports and temporary folder a run depends on, and sweeps up
 * after runs that died. The checks return empty text on success and a reason otherwise, and give
 * back the sockets or terminal data they took to find out. RecordOwners and CleanUpAfterKilledRuns
 * share one small file in each run's folder: the first writes process numbers paired with start
 * times, and a later run reads them to tell a dead owner from a live one.
 */
#include "dosrun/preflight.h"

#include <curses.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace dosrun {
namespace {

namespace fs = std::filesystem;

constexpr int ConnectWaitMs = 3000;
constexpr const char* RunFolderPrefix = "oxbow-dos.";
constexpr const char* OwnersFile = "owners.txt";

// A connection in progress on fd, given up after ConnectWaitMs.
bool Connected(int fd, const sockaddr* address, socklen_t length) {
  if (connect(fd, address, length) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd p{fd, POLLOUT, 0};
  // The wait applies to one address, so a host name with several silent addresses can take a
  // multiple of it.
  if (poll(&p, 1, ConnectWaitMs) != 1) return false;
  int error = 0;
  socklen_t size = sizeof error;
  // A socket turns writable when its connect fails as well as when it succeeds; only SO_ERROR
  // tells the two apart.
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool ConnectUnix(const std::string& path, bool abstract) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name starts with a zero byte, which the cleared structure already holds, so the
  // path goes in one byte later.
  std::size_t offset = abstract ? 1 : 0;
  std::memcpy(address.sun_path + offset, path.data(), std::min(path.size(), sizeof address.sun_path - 1 - offset));
  // Only the bytes in use are counted, because trailing zeros would be part of an abstract name
  // and match no server. For /tmp/.X11-unix/X0, 17 characters, the abstract length is 2 + 1 + 17 =
  // 20.
  socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size());
  bool ok = Connected(fd, reinterpret_cast<sockaddr*>(&address), length);
  close(fd);
  return ok;
}

std::string ConnectTcp(const std::string& host, unsigned port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0)
    return host + ": " + gai_strerror(rc);
  bool ok = false;
  // One answering address is enough; a family this machine has no sockets for is passed over.
  for (addrinfo* a = found; a && !ok; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    ok = Connected(fd, a->ai_addr, a->ai_addrlen);
    close(fd);
  }
  freeaddrinfo(found);
  return ok ? "" : "nothing answers at " + host + ":" + std::to_string(port);
}

// Signal 0 delivers nothing and only tests for existence. EPERM still means a live process, one of
// another user. Numbers of 0 and below would address process groups, so they are ruled out first.
bool Alive(long pid) { return pid > 0 && (kill(pid_t(pid), 0) == 0 || errno == EPERM); }

// The start time of a process (field 22 of /proc/PID/stat), to tell it from a later process
// of the same number; 0 when there is none.
unsigned long long StartTime(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The process name stands in parentheses and may itself hold blanks and parentheses, so counting
  // fields starts after the last one.
  std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // The text begins at field 3, so this drops 19 words, fields 3 to 21, and leaves the start time
  // next.
  for (int i = 3; i < 22 && fields >> field; ++i) {
  }
  unsigned long long start = 0;
  fields >> start;
  return start;
}

bool SameProcess(long pid, unsigned long long start) { return Alive(pid) && StartTime(pid) == start; }

}  // namespace

std::string CheckXDisplay(const char* display) {
  std::string text = display ? display : "";
  // The last colon separates the number, so a host that contains colons stays whole.
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 >= text.size())
    return "DISPLAY=" + text + " names no X display (expected [HOST]:NUMBER)";
  std::string host = text.substr(0, colon);
  // A screen suffix is cut off: in "host:10.0" the colon is at 4 and the dot at 7, leaving two
  // characters, "10". Without a dot the count is huge and substr stops at the end of the text.
  std::string number = text.substr(colon + 1, text.find('.', colon) - colon - 1);
  // Five digits at most keep the conversion to a port below from overflowing.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 5)
    return "DISPLAY=" + text + " names no X display (expected [HOST]:NUMBER)";
  if (host.empty() || host == "unix") {
    std::string path = "/tmp/.X11-unix/X" + number;
    // A local server may listen on the abstract name, the socket file or both, so either answer
    // will do.
    if (ConnectUnix(path, true) || ConnectUnix(path, false)) return {};
    return "the X display " + text + " does not answer (no X server there?)";
  }
  // X over TCP listens on 6000 plus the display number, so display 10 is tried at port 6010.
  if (std::string why = ConnectTcp(host, 6000 + unsigned(std::stoul(number))); !why.empty())
    return "the X display " + text + " does not answer (" + why + ")";
  return {};
}

std::string CheckTerminalType() {
  int error = 0;
  // Passing an error pointer makes setupterm return on failure; with a null one it would print a
  // message and end the runner.
  if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) return "is not known to this system's terminal database";
  char* move = tigetstr("cup");
  // Null means the terminal lacks the capability, and -1 that the name is not a string capability;
  // neither may be dereferenced.
  bool canMove = move != nullptr && move != reinterpret_cast<char*>(-1) && *move != 0;
  del_curterm(cur_term);
  return canMove ? "" : "cannot place its cursor, which drawing the PC's screen needs";
}

std::string CheckSerialPeer(const SerialSpec& spec) {
  // The other kinds involve no host or port to examine.
  if (spec.kind != SerialSpec::Kind::Connect && spec.kind != SerialSpec::Kind::Listen) return {};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = (spec.kind == SerialSpec::Kind::Listen ? AI_PASSIVE : 0) | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(spec.host.c_str(), std::to_string(spec.port).c_str(), &hints, &found); rc != 0)
    return spec.host + ": " + gai_strerror(rc);
  std::string why;
  // For Connect, resolving the name is the whole check: the peer may still be absent, since the
  // relay keeps retrying.
  if (spec.kind == SerialSpec::Kind::Listen) {
    why = "cannot listen on " + spec.host + ":" + std::to_string(spec.port);
    for (addrinfo* a = found; a; a = a->ai_next) {
      int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, 0);
      if (fd < 0) continue;
      int one = 1;
      // The relay's listener sets the same option, so a port with old connections still in
      // TIME_WAIT is judged here as it will be there.
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      bool bound = bind(fd, a->ai_addr, a->ai_addrlen) == 0;
      // Saved before close, which may overwrite errno.
      int error = errno;
      close(fd);
      if (bound) {
        why.clear();
        break;
      }
      why = "cannot listen on " + spec.host + ":" + std::to_string(spec.port) + ": " + std::strerror(error);
    }
  }
  freeaddrinfo(found);
  return why;
}

std::string CheckRunFolderPlace() {
  std::error_code error;
  fs::path temporary = fs::temp_directory_path(error);
  if (error) return "no folder for temporary files (TMPDIR): " + error.message();
  if (temporary.string().find('"') != std::string::npos)
    return "the folder for temporary files (TMPDIR=" + temporary.string() +
           ") holds a '\"', which the emulator's mount command cannot take; set TMPDIR to another folder";
  return {};
}

void RecordOwners(const std::string& folder, int xvfbPid, int display) {
  // Truncated, so the second call replaces the first record instead of adding to it. With no X
  // server yet, xvfbPid is 0 or less and its line is left out.
  std::ofstream out(fs::path(folder) / OwnersFile, std::ios::trunc);
  out << "runner " << getpid() << " " << StartTime(getpid()) << "\n";
  if (xvfbPid > 0) out << "xvfb " << xvfbPid << " " << StartTime(xvfbPid) << " " << display << "\n";
}

void CleanUpAfterKilledRuns() {
  std::error_code error;
  fs::path temporary = fs::temp_directory_path(error);
  if (error) return;
  for (const fs::directory_entry& entry : fs::directory_iterator(temporary, error)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(RunFolderPrefix, 0) != 0) continue;
    std::ifstream in(entry.path() / OwnersFile);
    if (!in) continue;  // not one of ours, or still being made
    long runner = 0, xvfb = 0;
    unsigned long long runnerStart = 0, xvfbStart = 0;
    int display = -1;
    std::string word;
    while (in >> word) {
      if (word == "runner") in >> runner >> runnerStart;
      if (word == "xvfb") in >> xvfb >> xvfbStart >> display;
    }
    // A record without a runner line, or one whose runner still lives, leaves the folder alone. A
    // reused process number does not protect it, since the start times differ.
    if (runner <= 0 || SameProcess(runner, runnerStart)) continue;
    // The start time is compared here too, so an unrelated process that now has the server's
    // number is not killed. SIGKILL gives the server no chance to remove its lock and socket,
    // which is done below.
    if (xvfb > 0 && SameProcess(xvfb, xvfbStart)) kill(pid_t(xvfb), SIGKILL);
    // The lock is the X server's only while it holds that server's number.
    if (display >= 0) {
      fs::path lock = "/tmp/.X" + std::to_string(display) + "-lock";
      std::ifstream lockIn(lock);
      long holder = 0;
      if (lockIn >> holder && holder == xvfb) {
        fs::remove(lock, error);
        fs::remove("/tmp/.X11-unix/X" + std::to_string(display), error);
      }
    }
    // Removed last, so the owners' record stays until the server and its files have been dealt
    // with.
    fs::remove_all(entry.path(), error);
  }
}

}  // namespace dosrun
