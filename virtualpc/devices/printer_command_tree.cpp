// Everything a printer command starts ends with it, also what left its process group or
// its session (`setsid sleep 300 &`), which the group's SIGTERM and SIGKILL never reach.
//
// The program is its commands' subreaper: a process of the command's tree whose parent
// ends is adopted by the program rather than by init, so it stays where the program can
// see it. Each command carries a mark in its environment, which its descendants inherit;
// an adopted child of the program that carries it belongs to a printer command (and not,
// say, to a DOS child program's shell). Once the command itself has ended or been
// stopped, every marked child is sent SIGTERM, SIGKILL after the grace, and reaped; the
// children it leaves are adopted in turn and go the same way.
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "virtualpc/devices/printer_backend.h"

namespace pc {
namespace {

using Clock = std::chrono::steady_clock;

// A tree with more levels than this below the command is not taken apart further.
constexpr int MaxRounds = 32;

std::string Mark() { return PrinterCommandMarkName + std::string("=") + std::to_string(::getpid()); }

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool CarriesMark(pid_t pid, const std::string& mark) {
  const std::string environment = ReadWhole("/proc/" + std::to_string(pid) + "/environ");
  std::size_t at = 0;
  for (std::size_t end; (end = environment.find('\0', at)) != std::string::npos; at = end + 1) {
    if (environment.compare(at, end - at, mark) == 0) return true;
  }
  return false;
}

struct Child {
  pid_t pid;
  bool zombie;
};

// What of the tree is known: the process groups and sessions its members lead. A child
// belongs when it carries the mark, or (an ended one, whose environment is gone, or one
// that cleared it) when it is in such a group or session.
struct Tree {
  std::vector<pid_t> groups;
  std::vector<pid_t> sessions;
  static bool Has(const std::vector<pid_t>& list, pid_t id) {
    for (pid_t p : list)
      if (p == id) return true;
    return false;
  }
  void Note(std::vector<pid_t>& list, pid_t id) {
    if (!Has(list, id)) list.push_back(id);
  }
};

// The program's children (the adopted ones among them) that belong to the tree; the fields
// of /proc/PID/stat after the name, which may hold blanks and parentheses itself.
std::vector<Child> TreeChildren(Tree& tree) {
  std::vector<Child> found;
  const pid_t self = ::getpid();
  const std::string mark = Mark();
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = ::readdir(proc)) {
    const pid_t pid = pid_t(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    const std::string stat = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) continue;
    char state = 0;
    int parent = 0, group = 0, session = 0;
    if (std::sscanf(stat.c_str() + nameEnd + 1, " %c %d %d %d", &state, &parent, &group, &session) != 4 ||
        parent != self) {
      continue;
    }
    const bool zombie = state == 'Z';
    if (!(!zombie && CarriesMark(pid, mark)) && !Tree::Has(tree.groups, group) && !Tree::Has(tree.sessions, session))
      continue;
    if (group == pid) tree.Note(tree.groups, group);
    if (session == pid) tree.Note(tree.sessions, session);
    found.push_back({pid, zombie});
  }
  ::closedir(proc);
  return found;
}

bool Ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

// Signal a process and, when it leads one, its process group.
void Send(pid_t pid, int signalNumber) {
  if (::getpgid(pid) == pid) ::kill(-pid, signalNumber);
  ::kill(pid, signalNumber);
}

void Reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void AdoptCommandOrphans() {
  static const bool adopted = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  (void)adopted;
}

std::string PrinterCommandMark() { return Mark(); }

int EndCommandTree(pid_t command, std::chrono::milliseconds grace) {
  Tree tree;
  tree.groups.push_back(command);  // the command led its own group
  int ended = 0;
  const Clock::time_point deadline = Clock::now() + grace;
  for (int round = 0; round < MaxRounds; ++round) {
    const std::vector<Child> children = TreeChildren(tree);
    if (children.empty()) break;
    for (const Child& c : children) {
      if (!c.zombie) Send(c.pid, SIGTERM);
    }
    for (const Child& c : children) {
      if (!c.zombie) {
        while (!Ended(c.pid) && Clock::now() < deadline) ::usleep(5000);
        if (!Ended(c.pid)) Send(c.pid, SIGKILL);
        ++ended;
      }
      Reap(c.pid);  // after SIGKILL a process ends as soon as the kernel next runs it
    }
  }
  return ended;
}

}  // namespace pc
