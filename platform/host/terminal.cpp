#include "platform/host/terminal.h"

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

#include "platform/cpu/power.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/screen.h"
#include "platform/devices/speaker.h"
#include "platform/host/cp437.h"
#include "platform/host/hostthread.h"
#include "platform/host/scriptcommands.h"
#include "platform/host/terminalkeys.h"

namespace pc {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kFramePeriod = 16ms;            // about 60 redraws a second at most
constexpr auto kEscapeWait = 40ms;             // a lone ESC is the Esc key after this
constexpr auto kKittyAnswerWait = 500ms;       // a terminal that stays silent has no protocol
constexpr auto kOverlayTime = 3s;              // a message over the screen's last row
constexpr const char* kKittyQuery = "\x1b[?u\x1b[c";
// Disambiguate escape codes (1), report event types (2), report all keys as escapes (8).
constexpr const char* kKittyPush = "\x1b[>11u";
constexpr const char* kKittyPop = "\x1b[<u";
constexpr int kQuitExitCode = 130;

// What the emergency restore needs, prepared before it can be needed.
std::atomic<bool> gActive{false};
std::atomic<bool> gKittyOn{false};
struct termios gSavedModes;
int gOutputFd = STDOUT_FILENO;
char gRestoreSequence[256];
std::size_t gRestoreLength = 0;

// Process-wide signal dispositions ncurses would otherwise take over; the CPU thread is the
// only one that takes signals, and size changes are polled instead.
struct sigaction gSavedWinch, gSavedTstp;

// Standard error, while it is this terminal, goes to a file instead (a message written over
// the drawn screen would be lost with it); its lines are shown on the status line, and the
// whole of it is written to the real standard error once the terminal is restored.
std::atomic<int> gSavedStderr{-1};
std::atomic<int> gStderrFile{-1};

SCREEN* gScreen = nullptr;
HostThread gThread;

std::mutex gStatusLock;
std::string gStatusText;
std::uint64_t gStatusVersion = 0;

enum class ColourMode { None, Eight, Sixteen };
ColourMode gColours = ColourMode::None;

void WriteAll(int fd, const char* data, std::size_t length);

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
  gStderrFile = fd;
  gSavedStderr = saved;
}

// Async-signal-safe: the emergency restore calls it too.
void ReleaseStandardError() {
  int saved = gSavedStderr.exchange(-1);
  if (saved < 0) return;
  int file = gStderrFile.exchange(-1);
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
  if (gRestoreLength + length >= sizeof gRestoreSequence) return;
  std::memcpy(gRestoreSequence + gRestoreLength, value, length);
  gRestoreLength += length;
}

short CursesColour(int pc) {
  static constexpr short kBase[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                     COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return short(kBase[pc & 7] + ((pc & 8) ? 8 : 0));
}

// Pair numbers: with 16 colours one pair per foreground and background; with 8, pair 0
// is the default white on black and black on black takes white on black's slot.
short PairFor(int fg, int bg) {
  if (gColours == ColourMode::Sixteen) return short(1 + bg * 16 + fg);
  fg &= 7;
  if (fg == 7 && bg == 0) return 0;
  if (fg == 0 && bg == 0) return 7;
  return short(bg * 8 + fg);
}

void SetUpColours() {
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS > 128) {
    gColours = ColourMode::Sixteen;
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 16; ++fg) init_pair(PairFor(fg, bg), CursesColour(fg), CursesColour(bg));
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    gColours = ColourMode::Eight;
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
  switch (gColours) {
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

void DrawScreen(const ScreenSnapshot& screen) {
  int rows = std::min(ScreenRows, LINES), columns = std::min(ScreenColumns, COLS);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      CellLook look = LookOf(screen.attrs[row][column], screen.mode);
      wchar_t glyph[2] = {wchar_t(look.blank ? U' ' : Cp437Glyph(screen.chars[row][column])), 0};
      cchar_t cell;
      setcchar(&cell, glyph, look.attrs, look.pair, nullptr);
      mvadd_wch(row, column, &cell);
    }
  }
}

void DrawStatus(const std::string& text, int row) {
  if (row < 0 || row >= LINES) return;
  attr_set(A_REVERSE, 0, nullptr);
  mvaddnstr(row, 0, text.c_str(), COLS);
  for (int column = std::min<int>(int(text.size()), COLS); column < COLS; ++column) mvaddch(row, column, ' ');
  attr_set(A_NORMAL, 0, nullptr);
}

void PlaceCursor(const ScreenSnapshot& screen) {
  bool inView = screen.cursorRow < std::min(ScreenRows, LINES) && screen.cursorColumn < std::min(ScreenColumns, COLS);
  if (!screen.cursorVisible || !inView) {
    curs_set(0);
    return;
  }
  // A cursor from the top scan lines is a block; the usual two bottom lines an underline.
  curs_set(screen.cursorStart < 4 ? 2 : 1);
  move(screen.cursorRow, screen.cursorColumn);
}

class FrontEndLoop {
 public:
  void Run(std::stop_token stop) {
    WriteAll(gOutputFd, kKittyQuery, std::strlen(kKittyQuery));
    kittyDeadline_ = Clock::now() + kKittyAnswerWait;
    while (!stop.stop_requested() && gActive.load()) {
      TakeInput();
      Redraw();
    }
  }

 private:
  void TakeInput() {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    int ready = inputOpen_ ? ::poll(&fd, 1, int(kFramePeriod.count())) : (::usleep(16000), 0);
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
    if (decoder_.Pending() && Clock::now() - lastInput_ >= kEscapeWait) decoder_.Flush(events);
    if (detecting_ && Clock::now() >= kittyDeadline_) detecting_ = false;
    for (TerminalEvent& event : events) Apply(event);
    ShowStandardError();
  }

  // The last complete line written to standard error since the last look.
  void ShowStandardError() {
    int file = gStderrFile;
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
    switch (event.kind) {
      case TerminalEvent::Kind::Codes:
        for (Byte code : event.codes) PressScanCode(code);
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
        RequestHalt(kQuitExitCode, "Ended from the terminal (Ctrl-] q).\n");
        break;
      case TerminalEvent::Kind::KittyFlags: kittyAnswered_ = true; break;
      case TerminalEvent::Kind::DeviceAttributes:
        if (detecting_ && kittyAnswered_) {
          WriteAll(gOutputFd, kKittyPush, std::strlen(kKittyPush));
          gKittyOn = true;
          decoder_.SetKittyProtocol(true);
          TerminalStatus("keys: kitty keyboard protocol (every press and release); Ctrl-] ? lists substitutes");
        }
        detecting_ = false;
        break;
    }
  }

  // The terminal's size, asked directly: no SIGWINCH reaches this thread.
  void FollowSize() {
    winsize size{};
    if (::ioctl(gOutputFd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
    if (size.ws_row == LINES && size.ws_col == COLS) return;
    resizeterm(size.ws_row, size.ws_col);
    clear();
    forceRedraw_ = true;
    if (size.ws_row < ScreenRows || size.ws_col < ScreenColumns)
      TerminalStatus("the terminal is " + std::to_string(size.ws_col) + "x" + std::to_string(size.ws_row) +
                     "; the PC's screen needs 80x25");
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
      std::lock_guard guard(gStatusLock);
      status = gStatusText;
      statusVersion = gStatusVersion;
    }
    bool tall = LINES > ScreenRows;
    if (statusVersion != statusVersion_) {
      statusVersion_ = statusVersion;
      overlayUntil_ = Clock::now() + kOverlayTime;
      overlaying_ = !tall;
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
    DrawScreen(screen);
    if (tall) DrawStatus(status.empty() ? std::string("Ctrl-] ? lists the substitute keys") : status, ScreenRows);
    if (overlaying_) DrawStatus(status, std::min(ScreenRows, LINES) - 1);
    PlaceCursor(screen);
    refresh();
  }

  TerminalKeyDecoder decoder_;
  off_t stderrOffset_ = 0;
  bool inputOpen_ = true;
  Clock::time_point lastInput_ = Clock::now();
  bool detecting_ = true, kittyAnswered_ = false;
  Clock::time_point kittyDeadline_;
  std::uint64_t screenVersion_ = ~std::uint64_t(0);
  std::uint64_t bells_ = BellsRung();
  std::uint64_t statusVersion_ = 0;
  bool overlaying_ = false, forceRedraw_ = true;
  Clock::time_point overlayUntil_;
};

void UseUtf8Characters() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

void IgnoreSignal(int number, struct sigaction* saved) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(number, &ignore, saved);
}

}  // namespace

bool StartTerminalFrontEnd(std::string* error) {
  if (gScreen) return true;
  if (!isatty(gOutputFd) || tcgetattr(gOutputFd, &gSavedModes) != 0) {
    *error = "--display terminal needs a terminal on standard output";
    return false;
  }
  UseUtf8Characters();
  IgnoreSignal(SIGWINCH, &gSavedWinch);
  IgnoreSignal(SIGTSTP, &gSavedTstp);
  gScreen = newterm(nullptr, stdout, stdin);
  if (!gScreen) {
    sigaction(SIGWINCH, &gSavedWinch, nullptr);
    sigaction(SIGTSTP, &gSavedTstp, nullptr);
    *error = "this terminal (TERM=" + std::string(getenv("TERM") ? getenv("TERM") : "") + ") cannot be used";
    return false;
  }
  raw();
  noecho();
  nonl();
  typeahead(-1);
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  SetUpColours();
  gRestoreLength = 0;
  AppendCapability("sgr0");
  AppendCapability("cnorm");
  AppendCapability("rmcup");
  gKittyOn = false;
  CaptureStandardError();
  gActive = true;
  std::atexit(RestoreTerminal);
  gThread.Start([](std::stop_token stop) { FrontEndLoop().Run(stop); });
  return true;
}

void StopTerminalFrontEnd() {
  if (!gScreen) return;
  gThread.Stop();
  if (gKittyOn.exchange(false)) WriteAll(gOutputFd, kKittyPop, std::strlen(kKittyPop));
  curs_set(1);
  endwin();
  delscreen(gScreen);
  gScreen = nullptr;
  tcsetattr(gOutputFd, TCSADRAIN, &gSavedModes);
  gActive = false;
  ReleaseStandardError();
  sigaction(SIGWINCH, &gSavedWinch, nullptr);
  sigaction(SIGTSTP, &gSavedTstp, nullptr);
}

bool TerminalFrontEndRunning() { return gScreen != nullptr; }

void TerminalStatus(const std::string& text) {
  std::lock_guard guard(gStatusLock);
  gStatusText = text;
  ++gStatusVersion;
}

void RestoreTerminal() {
  if (!gActive.exchange(false)) return;
  if (gKittyOn.exchange(false)) WriteAll(gOutputFd, kKittyPop, std::strlen(kKittyPop));
  WriteAll(gOutputFd, gRestoreSequence, gRestoreLength);
  WriteAll(gOutputFd, "\r\n", 2);
  tcsetattr(gOutputFd, TCSANOW, &gSavedModes);
  ReleaseStandardError();
}

// The front-end's thread is stopped around each so that only one thread uses ncurses.
void TerminalSuspend() {
  if (!gScreen) return;
  gThread.Stop();
  if (gKittyOn.exchange(false)) WriteAll(gOutputFd, kKittyPop, std::strlen(kKittyPop));
  endwin();
  tcsetattr(gOutputFd, TCSADRAIN, &gSavedModes);
}

void TerminalResume() {
  if (!gScreen) return;
  gThread.Stop();
  reset_prog_mode();
  clearok(curscr, TRUE);
  gThread.Start([](std::stop_token stop) { FrontEndLoop().Run(stop); });
}

}  // namespace pc
