#include "virtualpc/host/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstring>
#include <mutex>

#include "virtualpc/cpu/power.h"
#include "virtualpc/devices/keyboard.h"
#include "virtualpc/devices/printer_port.h"
#include "virtualpc/devices/screen.h"
#include "virtualpc/devices/speaker.h"
#include "hosttools/cp437.h"
#include "virtualpc/host/host_thread.h"
#include "virtualpc/host/last_screen.h"
#include "virtualpc/host/message_sinks.h"
#include "virtualpc/host/known_commands.h"
#include "virtualpc/host/terminal_keys.h"

#if defined(__SANITIZE_ADDRESS__)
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

constexpr auto FramePeriod = 16ms;            // about 60 redraws a second at most
constexpr auto EscapeWait = 40ms;             // a lone ESC is the Esc key after this
constexpr auto KittyAnswerWait = 500ms;       // a terminal that stays silent has no protocol
constexpr auto OverlayTime = 3s;              // a message over the screen's last row
constexpr const char* KittyQuery = "\x1b[?u\x1b[c";
// Disambiguate escape codes (1), report event types (2), report all keys as escapes (8).
constexpr const char* KittyPush = "\x1b[>11u";
constexpr const char* KittyPop = "\x1b[<u";
constexpr int QuitExitCode = 130;
constexpr const char* StatusHint = "Ctrl-] ? lists the substitute keys; Ctrl-] q ends the program";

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

// Standard error, while it is this terminal, goes to a file instead (a message written over
// the drawn screen would be lost with it); its lines are shown on the status line, and the
// whole of it is written to the real standard error once the terminal is restored.
std::atomic<int> savedStderr{-1};
std::atomic<int> stderrFile{-1};

SCREEN* cursesScreen = nullptr;
HostThread loopThread;

std::mutex statusLock;
std::string statusText;
std::uint64_t statusTextVersion = 0;

using ColourMode = TerminalColours;
ColourMode colourMode = ColourMode::None;

void WriteAll(int fd, const char* data, std::size_t length);

// The status line's text; its version, to clear a notice only while it is still shown.
std::uint64_t SetStatus(const std::string& text) {
  std::lock_guard guard(statusLock);
  statusText = text;
  return ++statusTextVersion;
}

void ClearStatusIfStill(std::uint64_t version) {
  std::lock_guard guard(statusLock);
  if (statusTextVersion != version) return;
  statusText.clear();
  ++statusTextVersion;
}

void CaptureStandardError() {
  if (!isatty(STDERR_FILENO)) return;
  std::FILE* file = std::tmpfile();
  if (!file) return;
  int fd = ::dup(fileno(file));
  std::fclose(file);
  int saved = ::dup(STDERR_FILENO);
  if (fd < 0 || saved < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
    if (fd >= 0) ::close(fd);
    if (saved >= 0) ::close(saved);
    return;
  }
  stderrFile = fd;
  savedStderr = saved;
}

// Async-signal-safe: the emergency restore calls it too.
void ReleaseStandardError() {
  int saved = savedStderr.exchange(-1);
  if (saved < 0) return;
  int file = stderrFile.exchange(-1);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  char buffer[512];
  for (off_t offset = 0;;) {
    ssize_t n = ::pread(file, buffer, sizeof buffer, offset);
    if (n <= 0) break;
    WriteAll(STDERR_FILENO, buffer, std::size_t(n));
    offset += n;
  }
  ::close(file);
}

void WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= std::size_t(n);
  }
}

void AppendCapability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
  std::size_t length = std::strlen(value);
  if (restoreLength + length >= sizeof restoreSequence) return;
  std::memcpy(restoreSequence + restoreLength, value, length);
  restoreLength += length;
}

short CursesColour(int pc) {
  static constexpr short Base[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                     COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return short(Base[pc & 7] + ((pc & 8) ? 8 : 0));
}

// Pair numbers: with 16 colours one pair per foreground and background; with 8, pair 0
// is the default white on black and black on black takes white on black's slot.
short PairFor(int fg, int bg) {
  if (colourMode == ColourMode::Sixteen) return short(1 + bg * 16 + fg);
  fg &= 7;
  if (fg == 7 && bg == 0) return 0;
  if (fg == 0 && bg == 0) return 7;
  return short(bg * 8 + fg);
}

void SetUpColours() {
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS > 128) {
    colourMode = ColourMode::Sixteen;
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 16; ++fg) init_pair(PairFor(fg, bg), CursesColour(fg), CursesColour(bg));
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    colourMode = ColourMode::Eight;
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 8; ++fg)
        if (short pair = PairFor(fg, bg); pair != 0) init_pair(pair, CursesColour(fg), CursesColour(bg));
  }
}

struct CellLook {
  attr_t attrs = A_NORMAL;
  short pair = 0;
  bool blank = false;
};

CellLook LookOf(Byte attr, Byte mode) {
  CellLook look;
  if (attr & 0x80) look.attrs |= A_BLINK;
  if (mode == 7) {
    // The monochrome adapter: underline, reverse, bright, invisible.
    Byte kind = attr & 0x77;
    if (kind == 0x00) look.blank = true;
    if (kind == 0x70) look.attrs |= A_REVERSE;
    if ((attr & 0x07) == 0x01) look.attrs |= A_UNDERLINE;
    if (attr & 0x08) look.attrs |= A_BOLD;
    return look;
  }
  int fg = attr & 15, bg = (attr >> 4) & 7;
  switch (colourMode) {
    case ColourMode::Sixteen: look.pair = PairFor(fg, bg); break;
    case ColourMode::Eight:
      look.pair = PairFor(fg, bg);
      if (fg & 8) look.attrs |= A_BOLD;
      break;
    case ColourMode::None:
      if (bg != 0) look.attrs |= A_REVERSE;
      if (fg & 8) look.attrs |= A_BOLD;
      break;
  }
  return look;
}

// The rows of the PC's screen from top on, as many as the terminal has.
void DrawScreen(const ScreenSnapshot& screen, int top) {
  int rows = std::min(ScreenRows - top, LINES), columns = std::min(ScreenColumns, COLS);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      Byte c = screen.chars[top + row][column], attr = screen.attrs[top + row][column];
      CellLook look = LookOf(attr, screen.mode);
      wchar_t glyph[2] = {wchar_t(look.blank ? U' ' : Cp437Glyph(c)), 0};
      cchar_t cell;
      setcchar(&cell, glyph, look.attrs, look.pair, nullptr);
      mvadd_wch(row, column, &cell);
    }
  }
}

// A box of text lines over the middle of the screen, in reverse; cut at the terminal's
// edges when it is smaller.
void DrawBox(const std::vector<std::string>& lines) {
  std::size_t width = 0;
  for (const std::string& line : lines) width = std::max(width, line.size());
  int boxWidth = int(width) + 4, boxHeight = int(lines.size()) + 2;
  int left = std::max(0, (std::min(ScreenColumns, COLS) - boxWidth) / 2);
  int top = std::max(0, (std::min(ScreenRows, LINES) - boxHeight) / 2);
  auto put = [&](int y, int x, wchar_t c) {
    if (y >= LINES || x >= COLS) return;
    wchar_t glyph[2] = {c, 0};
    cchar_t cell;
    setcchar(&cell, glyph, A_REVERSE, 0, nullptr);
    mvadd_wch(y, x, &cell);
  };
  for (int y = 0; y < boxHeight; ++y) {
    bool edge = y == 0 || y == boxHeight - 1;
    for (int x = 0; x < boxWidth; ++x) {
      wchar_t c = L' ';
      if (edge) {
        c = x == 0 ? (y == 0 ? L'\u250c' : L'\u2514') : x == boxWidth - 1 ? (y == 0 ? L'\u2510' : L'\u2518') : L'\u2500';
      } else if (x == 0 || x == boxWidth - 1) {
        c = L'\u2502';
      } else if (const std::string& line = lines[std::size_t(y - 1)]; x >= 2 && std::size_t(x - 2) < line.size()) {
        c = wchar_t(static_cast<unsigned char>(line[std::size_t(x - 2)]));
      }
      put(top + y, left + x, c);
    }
  }
}

// The help box: the substitutes, then the device messages so far (a pty's path shown at
// start is gone from the status line by the time it is needed).
std::vector<std::string> HelpLines() {
  constexpr std::size_t Width = 72;
  std::vector<std::string> lines = SubstituteHelpLines();
  lines.push_back("");
  std::vector<std::string> messages = RecentDeviceMessages();
  lines.push_back(messages.empty() ? "No device messages." : "Device messages, the latest last:");
  for (const std::string& message : messages)
    lines.push_back("  " + (message.size() > Width - 2 ? message.substr(0, Width - 5) + "..." : message));
  lines.push_back("");
  lines.push_back("Any key closes this help (the key does not reach the PC).");
  return lines;
}

void DrawStatus(const std::string& text, int row) {
  if (row < 0 || row >= LINES) return;
  attr_set(A_REVERSE, 0, nullptr);
  mvaddnstr(row, 0, text.c_str(), COLS);
  for (int column = std::min<int>(int(text.size()), COLS); column < COLS; ++column) mvaddch(row, column, ' ');
  attr_set(A_NORMAL, 0, nullptr);
}

void PlaceCursor(const ScreenSnapshot& screen, int top) {
  int row = screen.cursorRow - top;
  bool inView = row >= 0 && row < std::min(ScreenRows, LINES) && screen.cursorColumn < std::min(ScreenColumns, COLS);
  if (!screen.cursorVisible || !inView) {
    curs_set(0);
    return;
  }
  // A cursor from the top scan lines is a block; the usual two bottom lines an underline.
  curs_set(screen.cursorStart < 4 ? 2 : 1);
  move(row, screen.cursorColumn);
}

class FrontEndLoop {
 public:
  // A resumed loop knows the terminal's keyboard protocol already.
  explicit FrontEndLoop(bool resumed) : detecting_(!resumed) {
    if (resumed) decoder_.SetKittyProtocol(kittyWanted);
    decoder_.SetPrinterSwitches([] { return Printer().PaperOut(); }, [] { return Printer().ErrorState(); });
  }

  void Run(std::stop_token stop) {
    if (detecting_) WriteAll(outputFd, KittyQuery, std::strlen(KittyQuery));
    kittyDeadline_ = Clock::now() + KittyAnswerWait;
    while (!stop.stop_requested() && active.load()) {
      TakeInput();
      Redraw();
    }
  }

 private:
  void TakeInput() {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    int ready = inputOpen_ ? ::poll(&fd, 1, int(FramePeriod.count())) : (::usleep(16000), 0);
    std::vector<TerminalEvent> events;
    if (ready > 0) {
      char buffer[512];
      ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n > 0) {
        decoder_.Feed(std::string_view(buffer, std::size_t(n)), events);
        lastInput_ = Clock::now();
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        inputOpen_ = false;
      }
    }
    if (decoder_.Pending() && Clock::now() - lastInput_ >= EscapeWait) decoder_.Flush(events);
    if (detecting_ && Clock::now() >= kittyDeadline_) detecting_ = false;
    for (TerminalEvent& event : events) Apply(event);
    ShowStandardError();
  }

  // The last complete line written to standard error since the last look.
  void ShowStandardError() {
    int file = stderrFile;
    if (file < 0) return;
    char buffer[512];
    ssize_t n = ::pread(file, buffer, sizeof buffer, stderrOffset_);
    if (n <= 0) return;
    std::string_view text(buffer, std::size_t(n));
    std::size_t end = text.rfind('\n');
    if (end == std::string_view::npos) {
      if (n < ssize_t(sizeof buffer)) return;  // wait for the line's end
      end = text.size() - 1;
    }
    stderrOffset_ += off_t(end + 1);
    std::string_view lines = text.substr(0, end);
    std::size_t start = lines.rfind('\n');
    TerminalStatus(std::string(start == std::string_view::npos ? lines : lines.substr(start + 1)));
  }

  void Apply(TerminalEvent& event) {
    if (helpShown_ && event.kind != TerminalEvent::Kind::KittyFlags &&
        event.kind != TerminalEvent::Kind::DeviceAttributes) {
      helpShown_ = false;
      forceRedraw_ = true;
      if (event.kind == TerminalEvent::Kind::Codes || event.kind == TerminalEvent::Kind::Help) return;
    }
    switch (event.kind) {
      case TerminalEvent::Kind::Codes:
        for (Byte code : event.codes) PressScanCode(code);
        break;
      case TerminalEvent::Kind::Help:
        helpShown_ = true;
        forceRedraw_ = true;
        break;
      case TerminalEvent::Kind::View:
        viewBottom_ = !viewBottom_;
        forceRedraw_ = true;
        if (LINES >= ScreenRows) TerminalStatus("the whole PC screen is in view");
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
      case TerminalEvent::Kind::KittyFlags: kittyAnswered_ = true; break;
      case TerminalEvent::Kind::DeviceAttributes:
        if (detecting_ && kittyAnswered_) {
          WriteAll(outputFd, KittyPush, std::strlen(KittyPush));
          kittyOn = true;
          kittyWanted = true;
          decoder_.SetKittyProtocol(true);
          TerminalStatus("keys: kitty keyboard protocol (every press and release); Ctrl-] ? lists substitutes");
        }
        detecting_ = false;
        break;
    }
  }

  // The terminal's size, asked directly: no SIGWINCH reaches this thread. A terminal too
  // small for the PC's screen is said at start and after each change, and the notice goes
  // once the terminal is large enough again.
  void FollowSize() {
    winsize size{};
    if (::ioctl(outputFd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
    bool changed = size.ws_row != LINES || size.ws_col != COLS;
    if (!changed && sizeKnown_) return;
    sizeKnown_ = true;
    if (changed) {
      resizeterm(size.ws_row, size.ws_col);
      clear();
      forceRedraw_ = true;
    }
    if (size.ws_row < ScreenRows || size.ws_col < ScreenColumns) {
      std::string notice = "the terminal is " + std::to_string(size.ws_col) + "x" + std::to_string(size.ws_row) +
                           ", the PC's screen 80x25";
      if (size.ws_row < ScreenRows) notice += "; Ctrl-] v shows its other end";
      sizeNoticeVersion_ = SetStatus(notice);
    } else if (sizeNoticeVersion_ != 0) {
      ClearStatusIfStill(sizeNoticeVersion_);
      sizeNoticeVersion_ = 0;
    }
  }

  // The first PC row in view: 0 when all fit; else the rows that keep the cursor in view,
  // or the bottom rows after Ctrl-] v.
  int ViewTop(const ScreenSnapshot& screen) const {
    int shown = std::min(ScreenRows, LINES);
    int hidden = ScreenRows - shown;
    if (hidden <= 0) return 0;
    if (viewBottom_) return hidden;
    if (screen.cursorVisible && screen.cursorRow >= shown) return std::min(hidden, screen.cursorRow - shown + 1);
    return 0;
  }

  void Redraw() {
    FollowSize();
    std::uint64_t bells = BellsRung();
    if (bells != bells_) {
      bells_ = bells;
      beep();
    }
    std::string status;
    std::uint64_t statusVersion;
    {
      std::lock_guard guard(statusLock);
      status = statusText;
      statusVersion = statusTextVersion;
    }
    bool tall = LINES > ScreenRows;
    if (statusVersion != statusVersion_) {
      statusVersion_ = statusVersion;
      overlayUntil_ = Clock::now() + OverlayTime;
      overlaying_ = !tall && !status.empty();
      forceRedraw_ = true;
    }
    if (overlaying_ && Clock::now() >= overlayUntil_) {
      overlaying_ = false;
      forceRedraw_ = true;
    }
    std::uint64_t version = ScreenVersion();
    if (version == screenVersion_ && !forceRedraw_) return;
    screenVersion_ = version;
    forceRedraw_ = false;
    ScreenSnapshot screen;
    SnapshotScreen(screen);
    int top = ViewTop(screen);
    if (top != viewTop_) {
      viewTop_ = top;
      clear();
    }
    DrawScreen(screen, top);
    if (tall) DrawStatus(status.empty() ? std::string(StatusHint) : status, ScreenRows);
    if (overlaying_) DrawStatus(status, std::min(ScreenRows, LINES) - 1);
    if (helpShown_) DrawBox(HelpLines());
    PlaceCursor(screen, top);
    if (helpShown_) curs_set(0);
    refresh();
  }

  TerminalKeyDecoder decoder_;
  off_t stderrOffset_ = 0;
  bool inputOpen_ = true;
  Clock::time_point lastInput_ = Clock::now();
  bool detecting_, kittyAnswered_ = false;
  Clock::time_point kittyDeadline_;
  std::uint64_t screenVersion_ = ~std::uint64_t(0);
  std::uint64_t bells_ = BellsRung();
  std::uint64_t statusVersion_ = 0;
  bool overlaying_ = false, forceRedraw_ = true;
  bool helpShown_ = false, viewBottom_ = false, sizeKnown_ = false;
  int viewTop_ = 0;
  std::uint64_t sizeNoticeVersion_ = 0;
  Clock::time_point overlayUntil_;
};

void UseUtf8Characters() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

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

// The PC's screen is drawn cell by cell: a terminal that cannot move its cursor (TERM=dumb,
// a printing terminal) would show a stream of characters instead.
bool CanAddressCursor() {
  char* move = tigetstr("cup");
  return move != nullptr && move != reinterpret_cast<char*>(-1) && *move != 0;
}

void StartLoop(bool resumed) {
  loopThread.Start([resumed](std::stop_token stop) { FrontEndLoop(resumed).Run(stop); });
}

// The drawing thread stopped, the keyboard protocol popped, the alternate screen left and
// the terminal's modes as found; ReleaseStandardError then makes standard error the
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
  raw();
  noecho();
  nonl();
  typeahead(-1);
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  SetUpColours();
  restoreLength = 0;
  AppendCapability("sgr0");
  AppendCapability("cnorm");
  AppendCapability("rmcup");
  kittyOn = false;
  kittyWanted = false;
  suspended = false;
  CaptureStandardError();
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
    ScreenSnapshot last;
    SnapshotScreen(last);
    int columns = COLS;
    LeaveTerminal();
    // On a PC the screen stays as the program left it: so it stays in the terminal too,
    // written into the normal screen once the alternate one is gone.
    std::string text = FormatLastScreen(last, colourMode, columns);
    WriteAll(outputFd, text.data(), text.size());
    // What the run wrote to standard error follows, next to the shell's prompt.
    ReleaseStandardError();
  }
  delscreen(cursesScreen);
  cursesScreen = nullptr;
  suspended = false;
  RestoreSignals();
}

void TerminalSuspend() {
  if (!cursesScreen || suspended) return;
  LeaveTerminal();
  ReleaseStandardError();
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
  CaptureStandardError();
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

void TerminalStatus(const std::string& text) { SetStatus(text); }

void RestoreTerminal() {
  if (!active.exchange(false)) return;
  if (kittyOn.exchange(false)) WriteAll(outputFd, KittyPop, std::strlen(KittyPop));
  WriteAll(outputFd, restoreSequence, restoreLength);
  WriteAll(outputFd, "\r\n", 2);
  tcsetattr(outputFd, TCSANOW, &savedModes);
  ReleaseStandardError();
}

}  // namespace pc
