// One run of a DOS program in an emulator (DOSBox or DOSBox-X, dosrun/emulator.h) started
// on a drive holding the program and a drive of the runner's with its resident part
// (dosrun/resident/protocol.h), the key script typed as the resident part signals, and the
// program's exit code, screens and vector tables collected at its end.
#pragma once

#include <string>
#include <vector>

#include "dosrun/dosbox_config.h"
#include "hosttools/key_script.h"

namespace dosrun {

enum class EmulatorKind { Dosbox, DosboxX };
// window: DOSBox's own window on the user's X display; terminal: headless, the screen drawn
// in this terminal and its keys typed in; none: headless.
enum class Display { Window, Terminal, None };

struct RunRequest {
  EmulatorKind emulator = EmulatorKind::Dosbox;
  std::string executable;               // host path of the .EXE or .COM
  std::string resident;                 // host path of the runner's resident part, RESIDENT.COM
  std::string dosName;                  // its 8.3 name in DOS
  std::vector<std::string> dosArguments;
  Display display = Display::None;
  bool window = false;                  // false: headless under a private Xvfb
  std::string keys;                     // the key script's text, checked already
  unsigned dumps = 0;                   // its <dump>s
  bool scriptHasKeys = false, scriptHasActions = false;
  unsigned keyIntervalMs = 30;
  std::string screenDump;               // FILE, or empty
  double timeoutSeconds = 0;            // 0: none
  SerialSpec serial[2];
  std::string printerFile;              // --printer file:PATH (DOSBox-X), or empty: no printer
  unsigned cycles = 20000;
};

inline constexpr int TimeoutExit = 124;
inline constexpr int QuitExit = 130;   // Ctrl-] q at the terminal
inline constexpr int StopExit = 255;   // SIGINT, SIGTERM or SIGHUP from outside

// The DOS program's exit code; 124 after a timeout, 130 after Ctrl-] q, 255 after a stop
// signal; 1 when the run itself failed (with the reason on standard error).
int RunInEmulator(const RunRequest& request);

// Makes SIGINT, SIGTERM and SIGHUP end the run cleanly instead of the runner at once.
void CatchStopSignals();

}  // namespace dosrun
