// The host side of the printer: a file opened for appending, or a command's standard input.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "virtualpc/devices/printer_backend.h"

extern char** environ;

namespace pc {
namespace {

std::string Reason(int error) { return std::strerror(error); }

class FileOutput final : public HostOutput {
 public:
  explicit FileOutput(int fd) : fd_(fd) {}
  ~FileOutput() override { ::close(fd_); }
  long Write(const std::uint8_t* bytes, std::size_t count) override {
    return ::write(fd_, bytes, count);
  }
  // Writes to a file do not wait for a reader; a failed one is retried on request only.
  void WaitWritable(int) override {}

 private:
  int fd_;
};

// Start the command with its words as the argument vector; no shell sees the line. Its
// standard input is the read end of a new pipe, whose write end *input receives.
pid_t Spawn(const std::string& line, int* input, std::string& error) {
  std::vector<std::string> words = SplitCommandLine(line);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = "cannot start the printer command '" + line + "': " + Reason(errno);
    return 0;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  // The command's output would land in the middle of the program's screen.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // Nothing of the program's (its transcript, a serial line, a terminal's copy of standard
  // error) reaches the command, whatever the descriptor's close-on-exec flag says.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Its own process group: a terminal's interrupt meant for the program does not cut a
  // printout short, and the whole group can be ended when the command must be stopped.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                      POSIX_SPAWN_SETPGROUP);
  // The program's environment with the mark that ties the command's tree to the program.
  const std::string mark = PrinterCommandMark();
  std::vector<char*> envp;
  const std::string markPrefix = std::string(PrinterCommandMarkName) + "=";
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, markPrefix.c_str(), markPrefix.size()) != 0) envp.push_back(*e);
  }
  envp.push_back(const_cast<char*>(mark.c_str()));
  envp.push_back(nullptr);
  AdoptCommandOrphans();
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    error = "cannot start the printer command '" + line + "': " + Reason(rc);
    return 0;
  }
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  *input = fds[1];
  return pid;
}

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("ended by signal ") + sigabbrev_np(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// A command's standard input as the printer's paper. The command and whatever it starts
// share a process group of their own, so stopping it reaches them all.
class CommandOutput final : public HostOutput {
 public:
  CommandOutput(std::string line, pid_t pid, int fd) : line_(std::move(line)), pid_(pid), fd_(fd) {}
  ~CommandOutput() override { Finish(Clock::now()); }

  long Write(const std::uint8_t* bytes, std::size_t count) override {
    if (fd_ < 0) {
      errno = EPIPE;
      return -1;
    }
    return ::write(fd_, bytes, count);
  }
  void WaitWritable(int timeoutMs) override {
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, timeoutMs);
  }
  // What still waits in the pipe; unknown counts as all of it.
  std::size_t Unread() override {
    int unread = 0;
    if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &unread) != 0) return SIZE_MAX;
    return std::size_t(unread);
  }
  bool Watched() const override { return true; }
  // Ended (not yet reaped, so its process group stays its own), or its input closed.
  bool Gone() override {
    if (fd_ < 0) return false;
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
      return true;
    pollfd p{fd_, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR);
  }

  std::string Finish(Deadline deadline) override {
    if (fd_ >= 0) ::close(fd_);  // end of input: the printout is complete
    fd_ = -1;
    if (pid_ == 0) return {};
    std::string how = AwaitExit(deadline) ? std::string() : Stop();
    std::string ended = Reap();
    const pid_t command = pid_;
    pid_ = 0;
    if (how.empty() && ended != "exit status 0") how = ended;
    // What it left running outside its process group, or after it ended by itself.
    if (const int left = EndCommandTree(command, PrinterKillGrace); left > 0) {
      how = (how.empty() ? ended : how) + "; " + std::to_string(left) +
             (left == 1 ? " process it left running was" : " processes it left running were") + " stopped";
    }
    return how;
  }

  bool Restart(std::string& error) override {
    if (fd_ >= 0) return true;
    Finish(Clock::now());
    pid_ = Spawn(line_, &fd_, error);
    return pid_ != 0;
  }

 private:
  using Clock = std::chrono::steady_clock;

  // Wait until the command has ended or the deadline passes; it is not reaped, so its
  // process id, and with it its group's, stays taken until Reap.
  bool AwaitExit(Deadline deadline) {
    for (;;) {
      siginfo_t info{};
      int rc = ::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
      if ((rc == 0 && info.si_pid != 0) || (rc < 0 && errno != EINTR)) return true;
      if (Clock::now() >= deadline) return false;
      ::usleep(5000);
    }
  }

  std::string Reap() {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return "not reaped";
    return DescribeStatus(status);
  }

  // SIGTERM to the whole group, SIGKILL after the grace: nothing of it outlives the program.
  std::string Stop() {
    std::string how = "did not end by itself: its process group was sent SIGTERM";
    ::kill(-pid_, SIGTERM);
    bool ended = AwaitExit(Clock::now() + PrinterKillGrace);
    ::kill(-pid_, SIGKILL);  // the group's other members, or all of it
    if (ended) return how;
    AwaitExit(Clock::now() + PrinterKillGrace);
    return how + ", then SIGKILL";
  }

  std::string line_;
  pid_t pid_;
  int fd_;
};

std::unique_ptr<HostOutput> OpenFile(const std::string& path, std::string& error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot open the printer file '" + path + "' for appending: " + Reason(errno);
    return nullptr;
  }
  return std::make_unique<FileOutput>(fd);
}

std::unique_ptr<HostOutput> StartCommand(const std::string& line, std::string& error) {
  int fd = -1;
  pid_t pid = Spawn(line, &fd, error);
  if (pid == 0) return nullptr;
  return std::make_unique<CommandOutput>(line, pid, fd);
}

}  // namespace

std::unique_ptr<HostOutput> OpenHostOutput(const PrinterSpec& spec, std::string& error) {
  switch (spec.kind) {
    case PrinterSpec::Kind::File:
      return OpenFile(spec.target, error);
    case PrinterSpec::Kind::Command:
      return StartCommand(spec.target, error);
    case PrinterSpec::Kind::None:
      break;
  }
  return nullptr;
}

}  // namespace pc
