// The host side of the printer: a file opened for appending, or a command's standard input.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/devices/printer_backend.h"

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

class CommandOutput final : public HostOutput {
 public:
  CommandOutput(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
  ~CommandOutput() override {
    // End of input tells the command the printout is complete; give it time to finish.
    ::close(fd_);
    for (int waited = 0; waited < 500; ++waited) {
      if (::waitpid(pid_, nullptr, WNOHANG) != 0) return;
      ::usleep(10000);
    }
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  long Write(const std::uint8_t* bytes, std::size_t count) override {
    return ::write(fd_, bytes, count);
  }
  void WaitWritable(int timeoutMs) override {
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, timeoutMs);
  }

 private:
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

// Start the command with its words as the argument vector; no shell sees the line.
std::unique_ptr<HostOutput> StartCommand(const std::string& line, std::string& error) {
  std::vector<std::string> words = SplitCommandLine(line);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = "cannot start the printer command '" + line + "': " + Reason(errno);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  // The command's output would land in the middle of the program's screen.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Its own process group: a terminal's interrupt meant for the program does not cut a
  // printout short; the command still ends when its input does.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                      POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    error = "cannot start the printer command '" + line + "': " + Reason(rc);
    return nullptr;
  }
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  return std::make_unique<CommandOutput>(pid, fds[1]);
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
