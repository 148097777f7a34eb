// Terminal input to PC scan codes.
//
// Without the kitty keyboard protocol a terminal reports characters and xterm escape
// sequences (modifiers in the CSI parameters, Alt as an ESC prefix): each becomes one
// stroke, the key going down and up at once. With the protocol every press, repeat and
// release is its own event, the modifier and lock keys included, and passes through as it
// happens.
//
// Keys no terminal reports come from substitutes: Ctrl-] followed by one key (the table is
// SubstituteHelp()).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hosttools/key_map.h"

namespace hosttools {

struct TerminalEvent {
  enum class Kind {
    Codes,             // scan codes for the keyboard controller
    Command,           // run the registered script command `text`
    Status,            // show `text` on the status line
    Quit,              // the user asked to end the program
    Help,              // show the substitutes (and what else helps) until the next key
    View,              // a terminal smaller than the screen: show its other end
    KittyFlags,        // the terminal answered the protocol query
    DeviceAttributes,  // the terminal answered the attribute query (always comes last)
  };
  Kind kind = Kind::Codes;
  std::vector<Byte> codes;
  std::string text;
};

class TerminalKeyDecoder {
 public:
  // Kitty protocol events (press, repeat, release) instead of legacy sequences.
  void SetKittyProtocol(bool on) { kitty_ = on; }
  bool KittyProtocol() const { return kitty_; }
  // Where the printer's paper and error switches stand now, so that Ctrl-] p and x toggle
  // them from there; without it they start from paper in and on line.
  using SwitchState = bool (*)();
  void SetPrinterSwitches(SwitchState paperOut, SwitchState error) {
    paperOut_ = paperOut;
    printerError_ = error;
  }

  // Decode what has come; an unfinished sequence waits for its next bytes.
  void Feed(std::string_view bytes, std::vector<TerminalEvent>& events);
  // No further byte came soon: a lone ESC was the Esc key; a torn sequence is dropped.
  void Flush(std::vector<TerminalEvent>& events);
  bool Pending() const { return !pending_.empty(); }

 private:
  // Length of the complete sequence at the start of pending_, 0 when it is unfinished.
  std::size_t CompleteLength(bool flushing) const;
  void Decode(std::string_view sequence, std::vector<TerminalEvent>& events);
  void DecodeCsi(std::string_view body, std::vector<TerminalEvent>& events);
  void DecodeKitty(unsigned code, unsigned modifiers, int eventType, std::vector<TerminalEvent>& events);
  void DecodeCharacter(Byte c, unsigned modifiers, std::vector<TerminalEvent>& events);
  // A key from a legacy sequence, or the key after the substitute prefix.
  void Stroke(Key key, unsigned modifiers, std::vector<TerminalEvent>& events);
  void Substitute(char c, std::vector<TerminalEvent>& events);
  // A kitty event for a PC key.
  void KeyEvent(Key key, unsigned kittyModifiers, int eventType, char typed, std::vector<TerminalEvent>& events);

  bool kitty_ = false;
  std::string pending_;
  bool prefix_ = false;          // Ctrl-] seen: the next key is a substitute
  unsigned nextModifiers_ = 0;   // modifiers a substitute adds to the next stroke
  bool insertHeld_ = false;
  static bool SwitchOn(SwitchState state) { return state != nullptr && state(); }
  SwitchState paperOut_ = nullptr;
  SwitchState printerError_ = nullptr;
  unsigned heldModifiers_ = 0;   // kitty: modifier keys the PC has seen go down
  std::vector<Key> swallowed_;   // kitty: keys whose press went to a substitute, not the PC
};

// The hint the prefix shows on the status line, within 80 columns.
const char* SubstituteHelp();
// The substitutes, as the lines of the help box (each within 72 columns).
const std::vector<std::string>& SubstituteHelpLines();

}  // namespace hosttools
