// The runner's --display terminal: the emulated PC's text screen drawn in this terminal as
// the virtual PC's front-end draws its own (the host tools' terminal view, the same code
// page 437 table and colours, status line and help box), and this terminal's keys decoded
// into scan codes for the emulated keyboard, with the same Ctrl-] substitutes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosttools/text_screen.h"

namespace dosrun {

class TerminalDisplay {
 public:
  TerminalDisplay() = default;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;
  ~TerminalDisplay() { Stop(nullptr); }

  // Takes the terminal (the alternate screen, raw keys); false with *error when it cannot.
  bool Start(std::string* error);
  bool Running() const { return running_; }

  struct Input {
    std::vector<std::vector<hosttools::Byte>> keys;  // scan codes, one key's strokes each
    bool quit = false;                                // Ctrl-] q
  };
  // Waits up to timeoutMs for the terminal's keys and draws what changed meanwhile.
  Input Step(int timeoutMs);
  // The screen as the emulator shows it now.
  void Show(const hosttools::TextScreen& screen);
  void Status(const std::string& text);

  // Gives the terminal back as it was found, with last (when there is one) left in its
  // normal screen and what the runner said meanwhile after it. Safe to call twice.
  void Stop(const hosttools::TextScreen* last);

 private:
  bool running_ = false;
  hosttools::TextScreen screen_;
  std::uint64_t version_ = 0;
};

}  // namespace dosrun
