// A PC's text screen in the host terminal, with ncursesw: what every front-end that draws a
// PC there shares (the virtual PC's, and the DOS runner's for a program in an emulator).
//
//   TerminalView     draws the screen (code page 437 glyphs, the 16 colours, the cursor),
//                    a status line below it or over its last row, the help box, and follows
//                    the terminal's size (a smaller terminal is said, and Ctrl-] v shows the
//                    screen's other end)
//   TerminalInput    reads the terminal's keys and decodes them (TerminalKeyDecoder), with
//                    the kitty keyboard protocol when the terminal speaks it
//   StatusLine       the status line's text, set from any thread
//   ErrorCapture     standard error into a file while the screen is drawn, its lines on the
//                    status line, the whole of it written out once the terminal is back
//
// The caller owns the curses screen (newterm and endwin) and the terminal's modes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

#include "hosttools/last_screen.h"
#include "hosttools/terminal_keys.h"
#include "hosttools/text_screen.h"

namespace hosttools {

// The status line when nothing else is said, within 80 columns.
inline constexpr const char* StatusHint = "Ctrl-] ? lists the substitute keys; Ctrl-] q ends the program";

class StatusLine {
 public:
  // The text, and its version (to clear a notice only while it is still shown).
  std::uint64_t Set(const std::string& text);
  void ClearIfStill(std::uint64_t version);
  std::string Text(std::uint64_t* version) const;

 private:
  mutable std::mutex lock_;
  std::string text_;
  std::uint64_t version_ = 0;
};

// The notice for a terminal smaller than the PC's screen, within columns (the longest form
// that fits, cut only when none does).
std::string SizeNotice(int columns, int rows);

// The locale's characters as UTF-8 (the glyphs are written as such).
void UseUtf8Characters();
// Whether the terminal can place its cursor, which drawing cell by cell needs (TERM=dumb
// cannot); call after newterm.
bool CanAddressCursor();
// The terminal's input as a front-end takes it, after newterm: raw bytes, no echo.
void TakeRawInput();
// The terminal's capability string by name, empty when it has none.
std::string Capability(const char* name);

class TerminalView {
 public:
  TerminalView(int outputFd, StatusLine& status) : outputFd_(outputFd), status_(status) {}

  // Colour pairs for the terminal, after newterm (once per curses screen).
  static void SetUpColours();
  static TerminalColours Colours();

  // Ctrl-] v: the other end of a screen taller than the terminal.
  void ToggleEnd();
  bool WholeScreenShown() const;
  // The help box over the screen until CloseHelp.
  void ShowHelp(std::vector<std::string> lines);
  // Whether the box was shown (the key that closes it reaches nobody).
  bool CloseHelp();
  bool HelpShown() const { return !help_.empty(); }
  void ForceRedraw() { forceRedraw_ = true; }

  // One frame: the terminal's size followed, and the screen drawn again when its version
  // changed or anything else in view did; snapshot fills in the screen when it is needed.
  void Frame(std::uint64_t screenVersion, const std::function<void(TextScreen&)>& snapshot);

 private:
  void FollowSize();
  int ViewTop(const TextScreen& screen) const;

  int outputFd_;
  StatusLine& status_;
  std::vector<std::string> help_;
  std::uint64_t screenVersion_ = ~std::uint64_t(0), statusVersion_ = 0, sizeNoticeVersion_ = 0;
  bool overlaying_ = false, forceRedraw_ = true, viewBottom_ = false, sizeKnown_ = false;
  int viewTop_ = 0;
  std::chrono::steady_clock::time_point overlayUntil_;
};

// The help box's lines: the substitutes, then the extra lines (a front-end's messages), then
// how to close it.
std::vector<std::string> HelpBoxLines(const std::vector<std::string>& extra);

class TerminalInput {
 public:
  // resumed: the terminal was asked about the kitty protocol before (kittyOn: it speaks it).
  TerminalInput(int inputFd, int outputFd, bool resumed = false, bool kittyOn = false);
  // Waits up to timeoutMs for the terminal's bytes and decodes what came; the protocol's
  // answers are taken here. A closed input waits the time and gives nothing.
  void Read(int timeoutMs, std::vector<TerminalEvent>& events);
  TerminalKeyDecoder& Decoder() { return decoder_; }
  // Whether the protocol was switched on here (the front-end pops it at its end).
  bool KittyPushed() const { return kittyPushed_; }

 private:
  void Take(TerminalEvent& event, std::vector<TerminalEvent>& events);

  int inputFd_, outputFd_;
  TerminalKeyDecoder decoder_;
  bool inputOpen_ = true, detecting_, kittyAnswered_ = false, kittyPushed_ = false;
  std::chrono::steady_clock::time_point lastInput_, kittyDeadline_;
};

// The kitty protocol's sequences: the flags a front-end pushes, and the pop at its end.
inline constexpr const char* KittyPop = "\x1b[<u";

// Standard error, while it is the drawn terminal, into a file instead (a message written
// over the screen would be lost with it).
class ErrorCapture {
 public:
  // Does nothing when standard error is no terminal.
  void Start();
  // Standard error back, and what was written meanwhile written to it. Async-signal-safe.
  void Release();
  // The last whole line written since the last look, or empty.
  std::string NextLine();

 private:
  std::atomic<int> saved_{-1}, file_{-1};
  off_t offset_ = 0;
};

// write(2) until all is written or it fails. Async-signal-safe.
void WriteAll(int fd, const char* data, std::size_t length);

}  // namespace hosttools
