// The virtual PC's configuration: what the options choose, read by the power switch and
// the devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

enum class Display { Terminal, None };

struct MachineConfig {
  Display display = Display::None;
  std::string keys;              // key script text (--keys, or read from --keys-file)
  unsigned keyIntervalMs = 30;
  std::string screenDump;        // --screen-dump FILE
  std::string transcript;        // --transcript FILE
  std::string serial1 = "none";
  std::string serial2 = "none";
  std::string printer = "none";
  std::uint16_t dosVersion = 0x0616;  // major * 256 + minor: 6.22
  std::size_t heapBytes = 16u << 20;
  double timeoutSeconds = 0;     // 0: none
  bool deterministicTimer = false;  // tests only: IRQ 0 only on request
  // A headless run started from a command line with no dump or transcript shows the last
  // lines of its screen on standard error at its end, as a PC leaves its screen in view.
  bool reportEnd = false;
};

}  // namespace pc
