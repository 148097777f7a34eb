#include "virtualpc/host/terminal.h"

#include <curses.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "virtualpc/cpu/power.h"
#include "virtualpc/devices/keyboard.h"
#include "virtualpc/devices/printer_port.h"
#include "virtualpc/devices/screen.h"
#include "virtualpc/devices/speaker.h"
#include "hosttools/terminal_view.h"
#include "virtualpc/host/host_thread.h"
#include "virtualpc/host/message_sinks.h"
#include "virtualpc/host/known_commands.h"
#include "port/machine/stack.h"

#if defined(OXBOW_ADDRESS_SANITIZER)
// newterm on a terminal the database does not know keeps the screen record it began
// (libtinfo's new_prescr) after it has failed; the program then refuses to start and the
// leak checker would end it with its report instead of the refusal's exit code.
extern "C" const char* __lsan_default_suppressions() { return "leak:new_prescr\n"; }
#endif

namespace pc {

using namespace hosttools;
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto FramePeriod = 16ms;  // about 60 redraws a second at most
// Disambiguate escape codes (1), report event types (2), report all keys as escapes (8).
constexpr const char* KittyPush = "\x1b[>11u";
constexpr int QuitExitCode = 130;

// What the emergency restore needs, prepared before it can be needed.
std::atomic<bool> active{false};
std::atomic<bool> kittyOn{false};
struct termios savedModes;
int outputFd = STDOUT_FILENO;
char restoreSequence[256];
std::size_t restoreLength = 0;

// Process-wide signal dispositions ncurses would otherwise take over; the CPU thread is the
// only one that takes signals, and size changes are polled instead.
struct sigaction savedWinch, savedTstp;
bool suspended = false;
std::atomic<bool> kittyWanted{false};  // the protocol was found, to push again on resume

SCREEN* cursesScreen = nullptr;
HostThread loopThread;

hosttools::StatusLine statusLine;
// Standard error, while it is this terminal, goes to a file instead; its lines are shown on
// the status line, and the whole of it is written to the real standard error once the
// terminal is restored.
hosttools::ErrorCapture standardError;

// The PC's screen as the terminal view draws it.
void Snapshot(hosttools::TextScreen& out) {
  ScreenSnapshot screen;
  SnapshotScreen(screen);
  std::memcpy(out.chars, screen.chars, sizeof out.chars);
  std::memcpy(out.attrs, screen.attrs, sizeof out.attrs);
  out.cursorRow = screen.cursorRow;
  out.cursorColumn = screen.cursorColumn;
  out.cursorStart = screen.cursorStart;
  out.cursorEnd = screen.cursorEnd;
  out.cursorVisible = screen.cursorVisible;
  out.mode = screen.mode;
}

void AppendCapability(const char* name) {
  std::string value = Capability(name);
  if (restoreLength + value.size() >= sizeof restoreSequence) return;
  std::memcpy(restoreSequence + restoreLength, value.data(), value.size());
  restoreLength += value.size();
}

// The help box: the substitutes, then the device messages so far (a pty's path shown at
// start is gone from the status line by the time it is needed).
std::vector<std::string> HelpLines() {
  constexpr std::size_t Width = 72;
  std::vector<std::string> messages = RecentDeviceMessages(), lines;
  lines.push_back(messages.empty() ? "No device messages." : "Device messages, the latest last:");
  for (const std::string& message : messages)
    lines.push_back("  " + (message.size() > Width - 2 ? message.substr(0, Width - 5) + "..." : message));
  return HelpBoxLines(lines);
}

class FrontEndLoop {
 public:
  // A resumed loop knows the terminal's keyboard protocol already.
  explicit FrontEndLoop(bool resumed) : input_(STDIN_FILENO, outputFd, resumed, kittyWanted), view_(outputFd, statusLine) {
    input_.Decoder().SetPrinterSwitches([] { return Printer().PaperOut(); }, [] { return Printer().ErrorState(); });
  }

  void Run(std::stop_token stop) {
    while (!stop.stop_requested() && active.load()) {
      std::vector<TerminalEvent> events;
      input_.Read(int(FramePeriod.count()), events);
      if (input_.KittyPushed() && !kittyWanted) {
        kittyOn = true;
        kittyWanted = true;
      }
      for (TerminalEvent& event : events) Apply(event);
      if (std::string line = standardError.NextLine(); !line.empty()) TerminalStatus(line);
      Redraw();
    }
  }

 private:
  void Apply(TerminalEvent& event) {
    if (view_.CloseHelp() && (event.kind == TerminalEvent::Kind::Codes || event.kind == TerminalEvent::Kind::Help))
      return;
    switch (event.kind) {
      case TerminalEvent::Kind::Codes:
        for (Byte code : event.codes) PressScanCode(code);
        break;
      case TerminalEvent::Kind::Help: view_.ShowHelp(HelpLines()); break;
      case TerminalEvent::Kind::View:
        view_.ToggleEnd();
        if (view_.WholeScreenShown()) TerminalStatus("the whole PC screen is in view");
        break;
      case TerminalEvent::Kind::Command:
        if (ScriptCommand action = FindScriptCommand(event.text)) {
          action();
          TerminalStatus("<" + event.text + ">");
        } else {
          TerminalStatus("no device offers <" + event.text + ">");
        }
        break;
      case TerminalEvent::Kind::Status: TerminalStatus(event.text); break;
      case TerminalEvent::Kind::Quit:  // the halt writes the message as is, line end included
        RequestHalt(QuitExitCode, "Ended from the terminal (Ctrl-] q).\n");
        break;
      case TerminalEvent::Kind::KittyFlags:
      case TerminalEvent::Kind::DeviceAttributes: break;
    }
  }

  void Redraw() {
    std::uint64_t bells = BellsRung();
    if (bells != bells_) {
      bells_ = bells;
      beep();
    }
    view_.Frame(ScreenVersion(), Snapshot);
  }

  TerminalInput input_;
  TerminalView view_;
  std::uint64_t bells_ = BellsRung();
};

bool winchChanged = false, tstpChanged = false;

// Ignores the signal while it has its default action (ncurses would install a handler of
// its own); *changed says whether to put the default back.
void IgnoreIfDefault(int number, struct sigaction* saved, bool* changed) {
  *changed = false;
  if (sigaction(number, nullptr, saved) != 0 || saved->sa_handler != SIG_DFL) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  *changed = sigaction(number, &ignore, nullptr) == 0;
}

void IgnoreIfDefault(int number, struct sigaction* saved) {
  IgnoreIfDefault(number, saved, number == SIGWINCH ? &winchChanged : &tstpChanged);
}

// A handler ncurses installs for itself would run on whatever stack the CPU thread is on,
// a task's, and put the host's signal frame (some 3.5 KiB with AVX-512 state) there, below
// a stack reserve meant for much less: it is moved to the CPU thread's alternate stack.
void KeepOffTaskStacks(int number) {
  struct sigaction action {};
  if (sigaction(number, nullptr, &action) != 0) return;
  if (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN || (action.sa_flags & SA_ONSTACK)) return;
  action.sa_flags |= SA_ONSTACK;
  sigaction(number, &action, nullptr);
}

void RestoreSignals() {
  if (winchChanged) sigaction(SIGWINCH, &savedWinch, nullptr);
  if (tstpChanged) sigaction(SIGTSTP, &savedTstp, nullptr);
  winchChanged = tstpChanged = false;
}

void StartLoop(bool resumed) {
  loopThread.Start([resumed](std::stop_token stop) { FrontEndLoop(resumed).Run(stop); });
}

// The drawing thread stopped, the keyboard protocol popped, the alternate screen left and
// the terminal's modes as found; standardError.Release() then makes standard error the
// terminal's again.
void LeaveTerminal() {
  loopThread.Stop();
  if (kittyOn.exchange(false)) WriteAll(outputFd, KittyPop, std::strlen(KittyPop));
  curs_set(1);
  endwin();
  tcsetattr(outputFd, TCSADRAIN, &savedModes);
  active = false;
}

}  // namespace

bool StartTerminalFrontEnd(std::string* error) {
  if (cursesScreen) return true;
  if (!isatty(outputFd) || tcgetattr(outputFd, &savedModes) != 0) {
    *error = "--display terminal needs a terminal on standard output";
    return false;
  }
  UseUtf8Characters();
  // ncurses takes over the size-change and stop signals when they have their default
  // action; the size is polled instead, and a stop handler of the machine's stays its own.
  IgnoreIfDefault(SIGWINCH, &savedWinch);
  IgnoreIfDefault(SIGTSTP, &savedTstp);
  cursesScreen = newterm(nullptr, stdout, stdin);
  for (int number : {SIGWINCH, SIGTSTP, SIGINT, SIGQUIT, SIGTERM}) KeepOffTaskStacks(number);
  if (!cursesScreen || !CanAddressCursor()) {
    bool known = cursesScreen != nullptr;
    if (cursesScreen) {
      endwin();
      delscreen(cursesScreen);
      cursesScreen = nullptr;
    }
    tcsetattr(outputFd, TCSANOW, &savedModes);
    RestoreSignals();
    const char* term = getenv("TERM");
    *error = "this terminal (TERM=" + std::string(term ? term : "") + ") " +
             (known ? "cannot place its cursor, which drawing the PC's screen needs"
                    : "is not known to this system's terminal database") +
             "; run with --display none";
    return false;
  }
  TakeRawInput();
  TerminalView::SetUpColours();
  restoreLength = 0;
  AppendCapability("sgr0");
  AppendCapability("cnorm");
  AppendCapability("rmcup");
  kittyOn = false;
  kittyWanted = false;
  suspended = false;
  standardError.Start();
  active = true;
  // At the process's end, and before a fault ends it.
  static bool restoreAtExit = (std::atexit(RestoreTerminal), AddEmergencyRestore(RestoreTerminal), true);
  (void)restoreAtExit;
  StartLoop(false);
  return true;
}

void StopTerminalFrontEnd() {
  if (!cursesScreen) return;
  if (!suspended) {
    TextScreen last;
    Snapshot(last);
    int columns = COLS;
    LeaveTerminal();
    // On a PC the screen stays as the program left it: so it stays in the terminal too,
    // written into the normal screen once the alternate one is gone.
    std::string text = FormatLastScreen(last, TerminalView::Colours(), columns);
    WriteAll(outputFd, text.data(), text.size());
    // What the run wrote to standard error follows, next to the shell's prompt.
    standardError.Release();
  }
  delscreen(cursesScreen);
  cursesScreen = nullptr;
  suspended = false;
  RestoreSignals();
}

void TerminalSuspend() {
  if (!cursesScreen || suspended) return;
  LeaveTerminal();
  standardError.Release();
  suspended = true;
}

void TerminalResume() {
  if (!cursesScreen) return;
  // A stop the program did not see coming (SIGSTOP, then fg) left the terminal as the
  // shell has it now: give it up as a suspend would, then take it again in full.
  if (!suspended) TerminalSuspend();
  // The modes to give back next time are the ones the terminal has now.
  tcgetattr(outputFd, &savedModes);
  def_shell_mode();
  standardError.Start();
  suspended = false;
  active = true;
  // The first refresh after endwin enters the alternate screen and program mode again;
  // clearok makes it repaint every cell rather than trust what it drew before.
  clearok(curscr, TRUE);
  refresh();
  if (kittyWanted) {
    WriteAll(outputFd, KittyPush, std::strlen(KittyPush));
    kittyOn = true;
  }
  StartLoop(true);
}

bool TerminalFrontEndRunning() { return cursesScreen != nullptr; }

void TerminalStatus(const std::string& text) { statusLine.Set(text); }

void RestoreTerminal() {
  if (!active.exchange(false)) return;
  if (kittyOn.exchange(false)) WriteAll(outputFd, KittyPop, std::strlen(KittyPop));
  WriteAll(outputFd, restoreSequence, restoreLength);
  WriteAll(outputFd, "\r\n", 2);
  tcsetattr(outputFd, TCSANOW, &savedModes);
  standardError.Release();
}

}  // namespace pc
