/*
 * Paints the PC's text screen on a terminal through curses, reads its keyboard, and keeps stderr
 * output off the display. Each Frame follows the terminal's size, reads the status text with its
 * version, and repaints when a version has moved or forceRedraw_ is set. TerminalInput runs the
 * other way, from poll and read through the decoder; it keeps the protocol answers and hands on
 * the other events. StatusLine is shared under a lock, and its version numbers tell a reader that
 * something new was set. Until SetUpColours has run, cells are drawn with attributes alone.
 */
#include "hosttools/terminal_view.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "hosttools/cp437.h"

namespace hosttools {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto EscapeWait = 40ms;        // a lone ESC is the Esc key after this
constexpr auto KittyAnswerWait = 500ms;  // a terminal that stays silent has no protocol
constexpr auto OverlayTime = 3s;         // a message over the screen's last row
// Two questions in one: the keyboard flags, then the device attributes. Terminals without the
// protocol usually still answer the second, which ends the detection before the deadline.
constexpr const char* KittyQuery = "\x1b[?u\x1b[c";
// Disambiguate escape codes (1), report event types (2), report all keys as escapes (8).
constexpr const char* KittyPush = "\x1b[>11u";

TerminalColours colourMode = TerminalColours::None;

// The PC counts blue as 1 and red as 4, curses the other way round, hence the table. Bright
// colours lie 8 higher: PC 12 becomes COLOR_RED + 8 = 9.
short CursesColour(int pc) {
  static constexpr short Base[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                     COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return short(Base[pc & 7] + ((pc & 8) ? 8 : 0));
}

// Pair numbers: with 16 colours one pair per foreground and background; with 8, pair 0
// is the default white on black and black on black takes white on black's slot.
short PairFor(int fg, int bg) {
  // The added 1 leaves pair 0 alone, as curses reserves it for the default colours. Colour 15 on 1
  // gives 1 + 16 + 15 = 32, and the highest, 15 on 7, gives 128.
  if (colourMode == TerminalColours::Sixteen) return short(1 + bg * 16 + fg);
  fg &= 7;
  if (fg == 7 && bg == 0) return 0;
  if (fg == 0 && bg == 0) return 7;
  return short(bg * 8 + fg);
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
    // The mask drops blink and bright, so 0x08 and 0x80 are invisible too. Such a cell is later
    // drawn as a space.
    if (kind == 0x00) look.blank = true;
    if (kind == 0x70) look.attrs |= A_REVERSE;
    if ((attr & 0x07) == 0x01) look.attrs |= A_UNDERLINE;
    if (attr & 0x08) look.attrs |= A_BOLD;
    return look;
  }
  // Bit 7 is already spent on blink, which leaves three bits for the background. Attribute 0x1E is
  // foreground 14 on background 1: with eight colours that is pair 1 * 8 + 6 = 14 plus bold,
  // without colours reverse plus bold.
  int fg = attr & 15, bg = (attr >> 4) & 7;
  switch (colourMode) {
    case TerminalColours::Sixteen: look.pair = PairFor(fg, bg); break;
    case TerminalColours::Eight:
      look.pair = PairFor(fg, bg);
      if (fg & 8) look.attrs |= A_BOLD;
      break;
    case TerminalColours::None:
      if (bg != 0) look.attrs |= A_REVERSE;
      if (fg & 8) look.attrs |= A_BOLD;
      break;
  }
  return look;
}

// The rows of the PC's screen from top on, as many as the terminal has.
void DrawScreen(const TextScreen& screen, int top) {
  int rows = std::min(TextRows - top, LINES), columns = std::min(TextColumns, COLS);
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
  // Two frame columns and a blank on either side make the 4. Width is counted in bytes and each
  // byte becomes one cell, so the lines have to be ASCII.
  int boxWidth = int(width) + 4, boxHeight = int(lines.size()) + 2;
  int left = std::max(0, (std::min(TextColumns, COLS) - boxWidth) / 2);
  int top = std::max(0, (std::min(TextRows, LINES) - boxHeight) / 2);
  auto put = [&](int y, int x, wchar_t c) {
    // left and top never go below 0, so a box that is too large loses its right and bottom parts
    // here.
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
      // The edge rows are handled first, which keeps y - 1 a valid index into lines further down.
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

void DrawStatus(const std::string& text, int row) {
  if (row < 0 || row >= LINES) return;
  attr_set(A_REVERSE, 0, nullptr);
  mvaddnstr(row, 0, text.c_str(), COLS);
  // The bar is filled to the terminal's edge, so nothing of a longer earlier text or of the PC's
  // row shows behind it.
  for (int column = std::min<int>(int(text.size()), COLS); column < COLS; ++column) mvaddch(row, column, ' ');
  attr_set(A_NORMAL, 0, nullptr);
}

void PlaceCursor(const TextScreen& screen, int top) {
  int row = screen.cursorRow - top;
  bool inView = row >= 0 && row < std::min(TextRows, LINES) && screen.cursorColumn < std::min(TextColumns, COLS);
  if (!screen.cursorVisible || !inView) {
    curs_set(0);
    return;
  }
  // A cursor from the top scan lines is a block; the usual two bottom lines an underline.
  curs_set(screen.cursorStart < 4 ? 2 : 1);
  // refresh leaves the terminal's cursor at the last curses position, so this must follow the
  // drawing, which moves that position too.
  move(row, screen.cursorColumn);
}

}  // namespace

std::uint64_t StatusLine::Set(const std::string& text) {
  std::lock_guard guard(lock_);
  text_ = text;
  // Setting the same text again still gives a new version, so a repeated message is shown anew.
  return ++version_;
}

// Clears the text only if nothing was set since the given version, so an old notice can't take a
// newer message with it. The version moves here as well, or a reader would keep showing the
// cleared text.
void StatusLine::ClearIfStill(std::uint64_t version) {
  std::lock_guard guard(lock_);
  if (version_ != version) return;
  text_.clear();
  ++version_;
}

// Text and version are copied under one lock and so belong together.
std::string StatusLine::Text(std::uint64_t* version) const {
  std::lock_guard guard(lock_);
  *version = version_;
  return text_;
}

// From the whole sentence down to the sizes alone: a terminal of 70 columns shows the
// second form whole rather than the first one cut in the middle of a word.
std::string SizeNotice(int columns, int rows) {
  std::string size = std::to_string(columns) + "x" + std::to_string(rows);
  // The key is offered only when rows are hidden, since it moves the view up and down, not
  // sideways.
  bool shortRows = rows < TextRows;
  std::vector<std::string> forms = {
      "the terminal is " + size + ", the PC's screen 80x25" + (shortRows ? "; Ctrl-] v shows its other end" : ""),
      "terminal " + size + ", PC screen 80x25" + (shortRows ? "; Ctrl-] v: other end" : ""),
      "terminal " + size + " < 80x25" + (shortRows ? "; Ctrl-] v" : ""),
      size + " < 80x25",
  };
  // For 70x24 the first form has 74 characters and the second 52, so the second is taken.
  for (const std::string& form : forms)
    if (int(form.size()) <= columns) return form;
  return forms.back().substr(0, std::size_t(std::max(columns, 0)));
}

// Has to run before curses starts, which picks its output encoding from the locale. If C.UTF-8
// doesn't exist, setlocale changes nothing and the environment's locale stays.
void UseUtf8Characters() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

bool CanAddressCursor() {
  // tigetstr has two failure values: null for a capability the terminal lacks, -1 for a name that
  // is no string capability. The terminfo entry must be loaded before this call.
  char* move = tigetstr("cup");
  return move != nullptr && move != reinterpret_cast<char*>(-1) && *move != 0;
}

// Prepares the terminal for a reader that takes the bytes itself. raw lets Ctrl-C through as a
// byte, nonl keeps Enter a carriage return, and keypad off leaves escape sequences to the decoder.
// typeahead(-1) stops curses from cutting a refresh short when input is waiting.
void TakeRawInput() {
  raw();
  noecho();
  nonl();
  typeahead(-1);
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
}

std::string Capability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

void TerminalView::SetUpColours() {
  colourMode = TerminalColours::None;
  if (!has_colors() || start_color() == ERR) return;
  // PairFor reaches 128 in this mode, so at least 129 pairs are needed.
  if (COLORS >= 16 && COLOR_PAIRS > 128) {
    colourMode = TerminalColours::Sixteen;
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 16; ++fg) init_pair(PairFor(fg, bg), CursesColour(fg), CursesColour(bg));
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    colourMode = TerminalColours::Eight;
    // Eight by eight colours use up pairs 0 to 63, so pair 0 has to serve as well. This call fixes
    // it as white on black, as PairFor expects.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 8; ++fg)
        if (short pair = PairFor(fg, bg); pair != 0) init_pair(pair, CursesColour(fg), CursesColour(bg));
  }
}

TerminalColours TerminalView::Colours() { return colourMode; }

void TerminalView::ToggleEnd() {
  viewBottom_ = !viewBottom_;
  // The PC's screen hasn't changed, so without this Frame would return before drawing.
  forceRedraw_ = true;
}

bool TerminalView::WholeScreenShown() const { return LINES >= TextRows; }

void TerminalView::ShowHelp(std::vector<std::string> lines) {
  help_ = std::move(lines);
  forceRedraw_ = true;
}

bool TerminalView::CloseHelp() {
  if (help_.empty()) return false;
  help_.clear();
  forceRedraw_ = true;
  return true;
}

// The terminal's size, asked directly (no SIGWINCH needs to reach the drawing thread). A
// terminal too small for the PC's screen is said at start and after each change, and the
// notice goes once the terminal is large enough again.
void TerminalView::FollowSize() {
  winsize size{};
  if (::ioctl(outputFd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  bool changed = size.ws_row != LINES || size.ws_col != COLS;
  // sizeKnown_ lets the first call pass even when curses already has the right size, so that a
  // small terminal is reported at start.
  if (!changed && sizeKnown_) return;
  sizeKnown_ = true;
  if (changed) {
    // This also updates LINES and COLS, so the next call sees no change.
    resizeterm(size.ws_row, size.ws_col);
    clear();
    forceRedraw_ = true;
  }
  if (size.ws_row < TextRows || size.ws_col < TextColumns) {
    sizeNoticeVersion_ = status_.Set(SizeNotice(size.ws_col, size.ws_row));
  } else if (sizeNoticeVersion_ != 0) {
    status_.ClearIfStill(sizeNoticeVersion_);
    sizeNoticeVersion_ = 0;
  }
}

// The first PC row in view: 0 when all fit; else the rows that keep the cursor in view,
// or the bottom rows after Ctrl-] v.
int TerminalView::ViewTop(const TextScreen& screen) const {
  int shown = std::min(TextRows, LINES);
  int hidden = TextRows - shown;
  if (hidden <= 0) return 0;
  if (viewBottom_) return hidden;
  // With 20 rows, 5 are hidden: a cursor on row 22 gives top 3, which puts it on the last visible
  // row.
  if (screen.cursorVisible && screen.cursorRow >= shown) return std::min(hidden, screen.cursorRow - shown + 1);
  return 0;
}

void TerminalView::Frame(std::uint64_t screenVersion, const std::function<void(TextScreen&)>& snapshot) {
  // Must precede reading the status, so that a size notice appears in this same frame.
  FollowSize();
  std::uint64_t statusVersion;
  std::string status = status_.Text(&statusVersion);
  bool tall = LINES > TextRows;
  if (statusVersion != statusVersion_) {
    statusVersion_ = statusVersion;
    overlayUntil_ = Clock::now() + OverlayTime;
    // Without a spare row below the PC's screen, a message covers the last visible row for a
    // while. An empty status ends that at once.
    overlaying_ = !tall && !status.empty();
    forceRedraw_ = true;
  }
  // Tested before the early return below, so the covered row comes back even when the PC's screen
  // stands still.
  if (overlaying_ && Clock::now() >= overlayUntil_) {
    overlaying_ = false;
    forceRedraw_ = true;
  }
  if (screenVersion == screenVersion_ && !forceRedraw_) return;
  screenVersion_ = screenVersion;
  forceRedraw_ = false;
  TextScreen screen;
  snapshot(screen);
  int top = ViewTop(screen);
  if (top != viewTop_) {
    viewTop_ = top;
    clear();
  }
  DrawScreen(screen, top);
  if (tall) DrawStatus(status.empty() ? std::string(StatusHint) : status, TextRows);
  // Later drawing covers earlier: the message lies over the screen, the help box over both.
  if (overlaying_) DrawStatus(status, std::min(TextRows, LINES) - 1);
  if (!help_.empty()) DrawBox(help_);
  PlaceCursor(screen, top);
  if (!help_.empty()) curs_set(0);
  refresh();
}

std::vector<std::string> HelpBoxLines(const std::vector<std::string>& extra) {
  std::vector<std::string> lines = SubstituteHelpLines();
  lines.push_back("");
  lines.insert(lines.end(), extra.begin(), extra.end());
  if (!extra.empty()) lines.push_back("");
  lines.push_back("Any key closes this help (the key does not reach the PC).");
  return lines;
}

TerminalInput::TerminalInput(int inputFd, int outputFd, bool resumed, bool kittyOn)
    : inputFd_(inputFd), outputFd_(outputFd), detecting_(!resumed), lastInput_(Clock::now()) {
  if (resumed) decoder_.SetKittyProtocol(kittyOn);
  // A resumed session sends no query and takes the protocol state from kittyOn.
  if (detecting_) WriteAll(outputFd_, KittyQuery, std::strlen(KittyQuery));
  kittyDeadline_ = Clock::now() + KittyAnswerWait;
}

void TerminalInput::Read(int timeoutMs, std::vector<TerminalEvent>& events) {
  pollfd fd{inputFd_, POLLIN, 0};
  // Once input has ended, poll could return at once each time; sleeping instead keeps the caller's
  // pace.
  int ready = inputOpen_ ? ::poll(&fd, 1, timeoutMs) : (::usleep(useconds_t(timeoutMs) * 1000), 0);
  std::vector<TerminalEvent> decoded;
  if (ready > 0) {
    char buffer[512];
    ssize_t n = ::read(inputFd_, buffer, sizeof buffer);
    if (n > 0) {
      decoder_.Feed(std::string_view(buffer, std::size_t(n)), decoded);
      lastInput_ = Clock::now();
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      inputOpen_ = false;
    }
  }
  // Checked only after poll returns, so a long timeoutMs can delay a lone ESC well beyond
  // EscapeWait.
  if (decoder_.Pending() && Clock::now() - lastInput_ >= EscapeWait) decoder_.Flush(decoded);
  if (detecting_ && Clock::now() >= kittyDeadline_) detecting_ = false;
  for (TerminalEvent& event : decoded) Take(event, events);
}

// The protocol's answers stay here: its flags, then the attributes that end the query.
void TerminalInput::Take(TerminalEvent& event, std::vector<TerminalEvent>& events) {
  switch (event.kind) {
    case TerminalEvent::Kind::KittyFlags: kittyAnswered_ = true; return;
    case TerminalEvent::Kind::DeviceAttributes:
      // Both answers are needed, and in time. After the deadline detecting_ is false, and late
      // answers are swallowed without switching the protocol on.
      if (detecting_ && kittyAnswered_) {
        WriteAll(outputFd_, KittyPush, std::strlen(KittyPush));
        kittyPushed_ = true;
        decoder_.SetKittyProtocol(true);
        TerminalEvent said;
        said.kind = TerminalEvent::Kind::Status;
        said.text = "keys: kitty keyboard protocol (every press and release); Ctrl-] ? lists substitutes";
        events.push_back(std::move(said));
      }
      detecting_ = false;
      return;
    default: events.push_back(std::move(event));
  }
}

void ErrorCapture::Start() {
  if (!isatty(STDERR_FILENO)) return;
  std::FILE* file = std::tmpfile();
  if (!file) return;
  // The duplicate keeps the temporary file alive after fclose has closed the stream.
  int fd = ::dup(fileno(file));
  std::fclose(file);
  int saved = ::dup(STDERR_FILENO);
  if (fd < 0 || saved < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
    if (fd >= 0) ::close(fd);
    if (saved >= 0) ::close(saved);
    return;
  }
  offset_ = 0;
  file_ = fd;
  saved_ = saved;
}

void ErrorCapture::Release() {
  // The exchange lets one caller do the work; a second call finds -1 and returns.
  int saved = saved_.exchange(-1);
  if (saved < 0) return;
  int file = file_.exchange(-1);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  char buffer[512];
  // stderr is back in place by now, so this copies the whole capture to the terminal, lines
  // already shown by NextLine included.
  for (off_t offset = 0;;) {
    ssize_t n = ::pread(file, buffer, sizeof buffer, offset);
    if (n <= 0) break;
    WriteAll(STDERR_FILENO, buffer, std::size_t(n));
    offset += n;
  }
  ::close(file);
}

// Gives the newest complete line and skips those before it, which stay in the file for Release.
// From "one\ntwo\nthr" it returns "two", moves offset_ by 8 and leaves "thr" for later.
std::string ErrorCapture::NextLine() {
  int file = file_;
  if (file < 0) return {};
  char buffer[512];
  // Duplicated descriptors share one file position, so a plain read would move the place where
  // stderr writes next; pread doesn't touch it.
  ssize_t n = ::pread(file, buffer, sizeof buffer, offset_);
  if (n <= 0) return {};
  std::string_view text(buffer, std::size_t(n));
  std::size_t end = text.rfind('\n');
  if (end == std::string_view::npos) {
    if (n < ssize_t(sizeof buffer)) return {};  // wait for the line's end
    end = text.size() - 1;
  }
  offset_ += off_t(end + 1);
  std::string_view lines = text.substr(0, end);
  std::size_t start = lines.rfind('\n');
  return std::string(start == std::string_view::npos ? lines : lines.substr(start + 1));
}

// Goes on after short writes and interrupts. On another error the rest is dropped and the caller
// isn't told.
void WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= std::size_t(n);
  }
}

}  // namespace hosttools
