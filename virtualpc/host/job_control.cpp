// Job control. SIGTSTP (Ctrl-Z where the terminal is not raw, `kill -TSTP`) stops the
// program as terminal programs stop: the terminal is put back as it was found, then the
// process stops by that signal's default action, so its shell sees an ordinary stop.
// SIGCONT (`fg`, `bg`, `kill -CONT`) takes the terminal again and redraws the whole screen,
// also after a SIGSTOP it never saw coming.
//
// Both signals are held in every thread and left pending, which lets the kernel keep only
// the last of a storm: a stop signal sent removes a pending SIGCONT, a SIGCONT removes a
// pending stop. A thread of its own watches them through a signalfd, whose readiness does
// not take them. For a stop it puts the terminal back and only then lets the stop that is
// still pending act, by letting it in on its own thread: a SIGCONT that came meanwhile has
// removed it, so the program never stops after the last SIGCONT, however the signals
// interleave with its work. (A handler that passed the signals on through a pipe could stop
// the program on a stop that a later SIGCONT had already answered.)
//
// The PC's clock is not stopped: the timer owes the ticks of the stop and catches up on a
// few of them, as after any other delay.
#include "virtualpc/host/job_control.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "virtualpc/host/host_thread.h"
#include "virtualpc/host/terminal.h"

namespace pc {
namespace {

struct JobControl {
  struct sigaction tstp{}, cont{};  // as found at power-on
  bool takeTstp = false, takeCont = false;
  sigset_t held;                    // the signals this thread takes
  int signals = -1;                 // a signalfd of held
  HostThread thread;
} jobs;

constexpr int PollMs = 100;

bool Pending(int signalNumber) {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, signalNumber) == 1;
}

// Takes the pending continue, if any: the redraw that follows answers it.
void TakeContinue() {
  sigset_t cont;
  sigemptyset(&cont);
  sigaddset(&cont, SIGCONT);
  const timespec now{};
  while (sigtimedwait(&cont, nullptr, &now) > 0) {
  }
}

void Resume() {
  TakeContinue();
  if (TerminalFrontEndRunning()) TerminalResume();
}

// The pending stop acts when this thread lets it in: at once, unless a SIGCONT has removed
// it (or the kernel discards it, as for an orphaned process group).
void Suspend() {
  if (TerminalFrontEndRunning()) TerminalSuspend();
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // Continued (or never stopped): the screen is the program's again.
  Resume();
}

void Watch(std::stop_token stop) {
  while (!stop.stop_requested()) {
    pollfd ready{jobs.signals, POLLIN, 0};
    if (::poll(&ready, 1, PollMs) != 1) continue;
    if (jobs.takeTstp && Pending(SIGTSTP)) {
      Suspend();
    } else if (Pending(SIGCONT)) {
      Resume();
    }
  }
}

void DropPending() {
  const timespec now{};
  while (sigtimedwait(&jobs.held, nullptr, &now) > 0) {
  }
}

}  // namespace

void NoteJobSignals() {
  sigaction(SIGTSTP, nullptr, &jobs.tstp);
  sigaction(SIGCONT, nullptr, &jobs.cont);
  // Ignored at the start (a shell without job control), it stays ignored.
  jobs.takeTstp = jobs.tstp.sa_handler != SIG_IGN;
  jobs.takeCont = jobs.cont.sa_handler != SIG_IGN;
}

void StartJobControl() {
  if (jobs.signals >= 0) return;
  sigemptyset(&jobs.held);
  if (jobs.takeTstp) sigaddset(&jobs.held, SIGTSTP);
  if (jobs.takeCont) sigaddset(&jobs.held, SIGCONT);
  if (!jobs.takeTstp && !jobs.takeCont) return;
  // The stop's own action is the one wanted, when this thread lets it in.
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  if (jobs.takeTstp) sigaction(SIGTSTP, &fallback, nullptr);
  if (jobs.takeCont) sigaction(SIGCONT, &fallback, nullptr);
  // Every other host thread blocks them already; the CPU thread does from now on.
  pthread_sigmask(SIG_BLOCK, &jobs.held, nullptr);
  jobs.signals = signalfd(-1, &jobs.held, SFD_NONBLOCK | SFD_CLOEXEC);
  if (jobs.signals < 0) {
    pthread_sigmask(SIG_UNBLOCK, &jobs.held, nullptr);
    return;
  }
  jobs.thread.Start(Watch);
}

void StopJobControl() {
  if (jobs.signals < 0) return;
  jobs.thread.Stop();
  // What is still pending belongs to a program that is ending.
  DropPending();
  ::close(jobs.signals);
  jobs.signals = -1;
  if (jobs.takeTstp) sigaction(SIGTSTP, &jobs.tstp, nullptr);
  if (jobs.takeCont) sigaction(SIGCONT, &jobs.cont, nullptr);
  pthread_sigmask(SIG_UNBLOCK, &jobs.held, nullptr);
}

}  // namespace pc
