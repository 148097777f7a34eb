// Every descriptor the virtual PC opens for itself (transcript, screen dump, printer,
// serial lines, timers and wake-ups) is close-on-exec, so no program started from it
// inherits one: a printer command or a DOS child could otherwise write to the transcript.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <string>

#include "virtualpc/host/power_switch.h"
#include "virtualpc/runtime/run_program.h"
#include "tests/printer/temp_files.h"

namespace {

std::set<int> OpenDescriptors() {
  std::set<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    if (fd != own) fds.insert(fd);
  }
  ::closedir(dir);
  return fds;
}

std::set<int> before;
std::string leaks;
std::size_t opened = 0;

void Body() {
  for (int fd : OpenDescriptors()) {
    if (before.count(fd)) continue;
    ++opened;
    if (!(::fcntl(fd, F_GETFD) & FD_CLOEXEC)) {
      char target[256] = {};
      ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
      leaks += std::to_string(fd) + " (" + target + ") ";
    }
  }
}

TEST(Descriptors, EveryDescriptorOfTheMachineIsCloseOnExec) {
  printer_test::TempDir scratch;
  pc::MachineConfig c;
  c.display = pc::Display::None;
  c.transcript = scratch.path + "/transcript";
  c.screenDump = scratch.path + "/dump";
  c.printer = "cmd:cat";
  c.serial1 = "pty";
  c.serial2 = "loopback";
  c.timeoutSeconds = 30;
  before = OpenDescriptors();
  EXPECT_EQ(rt::RunProgram(c, Body), 0);
  EXPECT_GE(opened, 3u) << "the machine opened fewer descriptors than its devices need";
  EXPECT_EQ(leaks, "") << "inherited by every program the machine starts";
}

}  // namespace
