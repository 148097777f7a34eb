// Starting a host program in a pseudo-terminal, and talking to it without blocking.
#include "virtualpc/dos/exec_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "virtualpc/devices/screen.h"
#include "virtualpc/dos/dos.h"
#include "virtualpc/panel/device_messages.h"

extern char** environ;

namespace pc {
namespace {

constexpr Word FileNotFound = 2, PathNotFound = 3, AccessDenied = 5, NoMemory = 8,
               BadFormat = 11;

Word DosErrorFor(int error) {
  switch (error) {
    case ENOENT: return FileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return AccessDenied;
    case ENOEXEC: return BadFormat;
    case ENOMEM:
    case EAGAIN:
    case E2BIG: return NoMemory;
    default: return FileNotFound;
  }
}

const char* DosErrorText(Word error) {
  switch (error) {
    case FileNotFound: return "file not found";
    case PathNotFound: return "path not found";
    case AccessDenied: return "access denied";
    case NoMemory: return "not enough memory";
    case BadFormat: return "not a program";
    default: return "it failed";
  }
}

// A program's path must name a regular file the user may execute.
Word CheckProgram(const char* path) {
  if (path == nullptr || *path == '\0') return FileNotFound;
  struct stat info {};
  if (stat(path, &info) != 0) return DosErrorFor(errno);
  if (!S_ISREG(info.st_mode)) return AccessDenied;
  if (access(path, X_OK) != 0) return DosErrorFor(errno);
  return 0;
}

// The command tail's words, blanks separating them and double quotes holding blanks in.
std::vector<std::string> SplitCommandTail(const Byte* tail) {
  std::vector<std::string> words;
  if (tail == nullptr) return words;
  std::string_view text(reinterpret_cast<const char*>(tail + 1), tail[0]);
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (c != '\r') {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

bool Named(const char* entry, std::string_view name) {
  return std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=';
}

// The host's environment as DOS has it: COMSPEC as DOS sets it, and the terminal the child
// really has. LINES and COLUMNS are left out so that the terminal's size is believed.
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (Named(*entry, "TERM") || Named(*entry, "COMSPEC") || Named(*entry, "LINES") ||
        Named(*entry, "COLUMNS")) {
      continue;
    }
    env.emplace_back(*entry);
  }
  env.emplace_back("TERM=ansi");
  if (const char* comspec = DosEnvironment("COMSPEC")) env.push_back(std::string("COMSPEC=") + comspec);
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

int OpenMaster(std::string& slaveName) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  char name[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    close(master);
    return -1;
  }
  slaveName = name;
  winsize size{};
  size.ws_row = ScreenRows;
  size.ws_col = ScreenColumns;
  ioctl(master, TIOCSWINSZ, &size);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  return master;
}

// The child starts in a session of its own with every signal at its default and none
// blocked, whatever the machine does with them in this process.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;

  explicit SpawnSetup(const std::string& slaveName) {
    posix_spawn_file_actions_init(&actions);
    // Opened after setsid, the slave becomes the child's controlling terminal.
    posix_spawn_file_actions_addopen(&actions, 0, slaveName.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
};

// A process handle that becomes readable when the child ends (Linux 5.3 and later; the
// handle is closed on exec, so the child's own children do not inherit it).
int OpenEndHandle(pid_t pid) {
#if defined(SYS_pidfd_open)
  return int(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

ChildProgram::~ChildProgram() {
  if (endHandle_ >= 0) close(endHandle_);
  if (master_ >= 0) close(master_);
}

Word ChildProgram::Start(const char* path, const Byte* commandTail) {
  if (Word error = CheckProgram(path)) {
    // The caller may end without a word (popdemo does): say what could not run.
    std::string what = path && *path ? "'" + std::string(path) + "'" : "a program with an empty path";
    DeviceMessage("DOS: cannot run " + what + ": " + DosErrorText(error) + " (DOS error " + std::to_string(error) + ")");
    return error;
  }
  posixShell_ = IsPosixShell(path);
  std::string slaveName;
  master_ = OpenMaster(slaveName);
  if (master_ < 0) return NoMemory;
  std::vector<std::string> arguments = SplitCommandTail(commandTail);
  arguments.insert(arguments.begin(), path);
  std::vector<std::string> environment = ChildEnvironment();
  std::vector<char*> argv = Pointers(arguments), envp = Pointers(environment);
  SpawnSetup setup(slaveName);
  int error = posix_spawn(&pid_, path, &setup.actions, &setup.attributes, argv.data(), envp.data());
  if (error != 0) {
    pid_ = -1;
    return DosErrorFor(error);
  }
  endHandle_ = OpenEndHandle(pid_);
  return 0;
}

std::size_t ChildProgram::ReadOutput(char* buffer, std::size_t size) {
  ssize_t n = read(master_, buffer, size);
  if (n > 0) {
    hungUp_ = false;  // a process that opened the terminal again writes
    return std::size_t(n);
  }
  if (n == 0 || errno == EIO) hungUp_ = true;  // no writer is left
  return 0;                                     // EAGAIN: nothing yet
}

void ChildProgram::SendInput(const char* bytes, std::size_t count) {
  std::string filtered;
  if (posixShell_) {
    filtered = exitWatch_.Filter(std::string_view(bytes, count), EraseCharacter(), KillCharacter());
    bytes = filtered.data();
    count = filtered.size();
  }
  while (count > 0) {
    ssize_t n = write(master_, bytes, count);
    if (n <= 0) return;
    bytes += n;
    count -= std::size_t(n);
  }
}

bool ChildProgram::Ended() {
  if (ended_ || pid_ < 0) return true;
  int status = 0;
  pid_t result = waitpid(pid_, &status, WNOHANG);
  if (result == pid_ || (result < 0 && errno == ECHILD)) ended_ = true;
  return ended_;
}

namespace {

char ControlCharacter(int master, int index, char fallback) {
  termios settings{};
  if (tcgetattr(master, &settings) != 0 || settings.c_cc[index] == _POSIX_VDISABLE) return fallback;
  return char(settings.c_cc[index]);
}

}  // namespace

char ChildProgram::EraseCharacter() const { return ControlCharacter(master_, VERASE, 0x7F); }
char ChildProgram::InterruptCharacter() const { return ControlCharacter(master_, VINTR, 0x03); }
char ChildProgram::KillCharacter() const { return ControlCharacter(master_, VKILL, 0x15); }

}  // namespace pc
