// Key scripts: the keys, waits, screen dumps and device commands that drive a program
// without a person at the keyboard.
//
//   text        plain characters type themselves (Shift added where the US layout needs
//               it); line ends only lay the script out and type nothing
//   <Esc> <F1>  named keys; <lt> types '<'
//   <C-A-Del>   modifiers S- RS- C- RC- A- in any combination
//   <hold Ins> <release Ins>, <wait 300ms> <wait 2s>, <dump>, <paper-out> (device commands)
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cstdint>

namespace hosttools {

using Byte = std::uint8_t;

struct ScriptAction {
  enum class Kind { Key, Wait, Dump, Command };
  Kind kind = Kind::Key;
  std::vector<Byte> codes;  // Key: the scan codes of one stroke (or of a hold, a release)
  unsigned waitMs = 0;      // Wait
  std::string command;      // Command
  int line = 0, column = 0; // where the action starts in the script, from 1
};

struct KeyScriptError {
  int line = 0, column = 0;  // from 1; columns count characters
  std::string message;
};

// "line:column: message"
std::string Describe(const KeyScriptError& error);

struct ParsedKeyScript {
  std::vector<ScriptAction> actions;
  std::optional<KeyScriptError> error;  // set: the script is refused as a whole
};

// Which <name> is a device command.
using IsScriptCommand = std::function<bool(std::string_view name)>;

ParsedKeyScript ParseKeyScript(std::string_view script, const IsScriptCommand& isCommand);

// The same checks without keeping the actions (a script may hold a million keys): the
// error, if any, and in actions only the first <dump>, if there is one.
ParsedKeyScript CheckKeyScriptText(std::string_view script, const IsScriptCommand& isCommand);

// A script's actions one at a time, in the memory of one action: a script of a million keys
// is typed without a million actions in memory. The script's text must outlive the reader.
class KeyScriptParser;
class KeyScriptReader {
 public:
  KeyScriptReader(std::string_view script, IsScriptCommand isCommand);
  ~KeyScriptReader();
  KeyScriptReader(KeyScriptReader&&) noexcept;
  KeyScriptReader& operator=(KeyScriptReader&&) noexcept;
  // The next action; nullopt at the script's end, or at a fault, which Error() then holds.
  std::optional<ScriptAction> Next();
  const std::optional<KeyScriptError>& Error() const;

 private:
  std::unique_ptr<KeyScriptParser> parser_;
};

// The longest wait a script may ask for: one day.
inline constexpr unsigned MaxScriptWaitMs = 24u * 60 * 60 * 1000;

}  // namespace hosttools
