/*
 * Draws a PC text screen in the terminal through curses and turns the terminal's keys into scan
 * codes for the caller. Start saves the terminal's modes and fills one record shared by the whole
 * process. From then on Show stores a screen and Step reads keys, updates the status line and
 * draws the stored screen. Stop gives the terminal back, and an exit handler does so if Stop has
 * not run. Before Start succeeds and after Stop, Step returns an empty Input and Stop does
 * nothing.
 */
#include "dosrun/terminal_display.h"

#include <curses.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "hosttools/terminal_view.h"

namespace dosrun {
namespace {

using namespace hosttools;

// One terminal per process: what the emergency restore at exit needs is kept here.
struct Terminal {
  // Non-null means the terminal is taken: RestoreAtExit goes by this alone, so a path that gives
  // the terminal back must also null it.
  SCREEN* screen = nullptr;
  struct termios modes {};
  std::string restore;  // the sequences that end full-screen mode
  StatusLine status;
  ErrorCapture errors;
  std::unique_ptr<TerminalInput> input;
  std::unique_ptr<TerminalView> view;
} terminal;

// At exit, a terminal still taken is given back (a path that did not stop the display).
void RestoreAtExit() {
  if (!terminal.screen) return;
  // Start sets screen before it creates input, so an exit in between finds no input here.
  if (terminal.input && terminal.input->KittyPushed()) WriteAll(STDOUT_FILENO, KittyPop, std::strlen(KittyPop));
  WriteAll(STDOUT_FILENO, terminal.restore.data(), terminal.restore.size());
  tcsetattr(STDOUT_FILENO, TCSANOW, &terminal.modes);
  terminal.errors.Release();
}

std::vector<std::string> RunnerHelp() {
  return {"The keys go to the emulated keyboard as scan codes; the emulator keeps",
          "some for itself (DOSBox: Ctrl-F1, Ctrl-F4..F12, Alt-Enter, Alt-Pause).",
          "p and x do nothing here: the emulator's printer has no switches.",
          "q types Ctrl-Break, as --timeout does: the program ends through its",
          "exit procedures, or is stopped with the emulator 5 seconds later."};
}

}  // namespace

bool TerminalDisplay::Start(std::string* error) {
  if (running_) return true;
  // The modes must be saved before newterm changes them; a failure here leaves nothing to undo.
  if (tcgetattr(STDOUT_FILENO, &terminal.modes) != 0) {
    *error = "--display terminal needs a terminal on standard output";
    return false;
  }
  UseUtf8Characters();
  terminal.screen = newterm(nullptr, stdout, stdin);
  if (!terminal.screen || !CanAddressCursor()) {
    if (terminal.screen) {
      endwin();
      delscreen(terminal.screen);
      terminal.screen = nullptr;
    }
    tcsetattr(STDOUT_FILENO, TCSANOW, &terminal.modes);
    *error = "this terminal cannot be drawn in; run with --display none";
    return false;
  }
  TakeRawInput();
  TerminalView::SetUpColours();
  // Fetched while curses is up, so that the exit handler only has to write bytes: attributes off,
  // cursor visible, alternate screen left.
  terminal.restore = Capability("sgr0") + Capability("cnorm") + Capability("rmcup");
  // A static's initializer runs once, so a Start after a Stop does not register the handler again.
  static bool restoreAtExit = (std::atexit(RestoreAtExit), true);
  (void)restoreAtExit;
  terminal.errors.Start();
  terminal.input = std::make_unique<TerminalInput>(STDIN_FILENO, STDOUT_FILENO);
  terminal.view = std::make_unique<TerminalView>(STDOUT_FILENO, terminal.status);
  running_ = true;
  return true;
}

TerminalDisplay::Input TerminalDisplay::Step(int timeoutMs) {
  Input input;
  if (!running_) return input;
  std::vector<TerminalEvent> events;
  terminal.input->Read(timeoutMs, events);
  for (TerminalEvent& event : events) {
    // The key that closes the help box is not passed to the program, nor does it reopen the box;
    // other events, such as Quit, still take effect.
    if (terminal.view->CloseHelp() &&
        (event.kind == TerminalEvent::Kind::Codes || event.kind == TerminalEvent::Kind::Help))
      continue;
    switch (event.kind) {
      case TerminalEvent::Kind::Codes: input.keys.push_back(std::move(event.codes)); break;
      case TerminalEvent::Kind::Help: terminal.view->ShowHelp(HelpBoxLines(RunnerHelp())); break;
      case TerminalEvent::Kind::View:
        terminal.view->ToggleEnd();
        if (terminal.view->WholeScreenShown()) Status("the whole PC screen is in view");
        break;
      case TerminalEvent::Kind::Command: Status("<" + event.text + ">: the emulator's printer has no switches"); break;
      case TerminalEvent::Kind::Status: Status(event.text); break;
      case TerminalEvent::Kind::Quit: input.quit = true; break;
      case TerminalEvent::Kind::KittyFlags:
      case TerminalEvent::Kind::DeviceAttributes: break;
    }
  }
  // At most one captured line is taken per Step, before Frame draws.
  if (std::string line = terminal.errors.NextLine(); !line.empty()) Status(line);
  terminal.view->Frame(version_, [this](TextScreen& out) { out = screen_; });
  return input;
}

void TerminalDisplay::Show(const TextScreen& screen) {
  screen_ = screen;
  ++version_;
}

void TerminalDisplay::Status(const std::string& text) { terminal.status.Set(text); }

void TerminalDisplay::Stop(const TextScreen* last) {
  if (!running_) return;
  running_ = false;
  // Read while curses is still up; the last screen is formatted after delscreen.
  int columns = COLS;
  if (terminal.input->KittyPushed()) WriteAll(STDOUT_FILENO, KittyPop, std::strlen(KittyPop));
  curs_set(1);
  endwin();
  tcsetattr(STDOUT_FILENO, TCSADRAIN, &terminal.modes);
  delscreen(terminal.screen);
  terminal.screen = nullptr;
  // On a PC the screen stays as the program left it: so it stays in the terminal too.
  if (last) {
    std::string text = FormatLastScreen(*last, TerminalView::Colours(), columns);
    WriteAll(STDOUT_FILENO, text.data(), text.size());
  }
  // Released only after the last screen is written, so captured messages follow the picture.
  terminal.errors.Release();
  terminal.input.reset();
  terminal.view.reset();
}

}  // namespace dosrun
