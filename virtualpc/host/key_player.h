// The key-script player: types the script's keys, runs its waits, dumps and commands.
// It reaches the machine only through the thread-safe entry points its host passes in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosttools/key_script.h"

namespace pc {

class KeyPlayerHost {
 public:
  virtual ~KeyPlayerHost() = default;
  virtual void Press(std::uint8_t code) = 0;                  // one scan code to the controller
  virtual bool KeyboardReady() = 0;                    // false: the next key must wait
  virtual bool Sleep(unsigned milliseconds) = 0;       // false: stop playing at once
  virtual void Dump() = 0;
  virtual void Command(const std::string& name) = 0;
};

// Play the actions in order; every key is followed by intervalMs. Returns when the script
// is done or the host's Sleep says to stop.
void PlayKeyScript(const std::vector<hosttools::ScriptAction>& actions, unsigned intervalMs, KeyPlayerHost& host);

// How long a key waits between two looks at a busy keyboard.
inline constexpr unsigned KeyboardPollMs = 2;

}  // namespace pc
