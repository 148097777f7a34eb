/*
 * Starts other programs with fork and exec, waits for them and collects their exit status. Spawn
 * returns only after the child has replaced itself with the new program or failed to, so a
 * positive pid means the program did start. Capture builds on Spawn, adding a pipe for standard
 * output. Once a child's status has been collected, its pid must not be used again.
 */
#include "dosrun/children.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace dosrun {

pid_t Spawn(const std::vector<std::string>& argv, const SpawnOptions& options, std::string* error) {
  int report[2];
  // Both ends close on exec: a successful execvp shows up in the parent as end of file, a failed
  // one as the errno written below.
  if (pipe2(report, O_CLOEXEC) != 0) {
    *error = std::strerror(errno);
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    *error = std::strerror(errno);
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (pid == 0) {
    // A runner killed outright takes its children along.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setpgid(0, 0);
    for (const std::string& variable : options.environment) putenv(const_cast<char*>(variable.c_str()));
    if (options.stdoutFd >= 0) dup2(options.stdoutFd, STDOUT_FILENO);
    if (options.stderrFd >= 0) dup2(options.stderrFd, STDERR_FILENO);
    if (options.keepFd >= 0) fcntl(options.keepFd, F_SETFD, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    int why = errno;
    (void)!write(report[1], &why, sizeof why);
    _exit(127);
  }
  // Without this close the read below would never see end of file, as the parent itself would
  // still hold a write end.
  close(report[1]);
  int why = 0;
  ssize_t n;
  while ((n = read(report[0], &why, sizeof why)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n == sizeof why) {
    // The child that failed to exec has to be reaped here, because the caller gets no pid for it.
    waitpid(pid, nullptr, 0);
    *error = "cannot run " + argv[0] + ": " + std::strerror(why);
    return -1;
  }
  return pid;
}

std::optional<int> Reaped(pid_t pid) {
  int status = 0;
  pid_t done = waitpid(pid, &status, WNOHANG);
  if (done != pid) return std::nullopt;
  // Exit code 3 gives 3; SIGKILL, signal 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void EndChild(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // Fifty polls 20 ms apart give the child about a second to end by itself.
  for (int i = 0; i < 50; ++i) {
    if (Reaped(pid)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

std::optional<std::string> Capture(const std::vector<std::string>& argv, const SpawnOptions& options) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  SpawnOptions withPipe = options;
  withPipe.stdoutFd = out[1];
  std::string error;
  pid_t pid = Spawn(argv, withPipe, &error);
  // The child has its own copy by now; keeping this one open would make the read loop wait
  // forever.
  close(out[1]);
  std::string text;
  char buffer[512];
  ssize_t n;
  while (pid > 0 && ((n = read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
    if (n > 0) text.append(buffer, std::size_t(n));
  close(out[0]);
  if (pid <= 0) return std::nullopt;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "/usr/bin:/bin";
  // "/usr/bin:/bin" is tried from 0 and from 9; start then becomes 14, past the size of 13, and
  // the loop ends.
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    std::string candidate = rest.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace dosrun
