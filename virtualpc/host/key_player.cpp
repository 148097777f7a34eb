/*
 * Plays a list of scripted actions in order through the host interface, which supplies the
 * keyboard, the sleeping, the dumps and the commands. A sleep that returns false ends playback at
 * once, and the remaining actions are dropped.
 */
#include "virtualpc/host/key_player.h"

namespace pc {

using namespace hosttools;

void PlayKeyScript(const std::vector<ScriptAction>& actions, unsigned intervalMs, KeyPlayerHost& host) {
  for (const ScriptAction& action : actions) {
    switch (action.kind) {
      case ScriptAction::Kind::Key:
        // A keyboard holds a key while the PC has no room for it.
        while (!host.KeyboardReady()) {
          if (!host.Sleep(KeyboardPollMs)) return;
        }
        // Room is checked once per action, so its codes go out back to back and the interval
        // follows the last.
        for (Byte code : action.codes) host.Press(code);
        if (!host.Sleep(intervalMs)) return;
        break;
      case ScriptAction::Kind::Wait:
        if (!host.Sleep(action.waitMs)) return;
        break;
      case ScriptAction::Kind::Dump:
        host.Dump();
        break;
      case ScriptAction::Kind::Command:
        host.Command(action.command);
        break;
    }
  }
}

}  // namespace pc
