// The 8259 interrupt controller as programs and handlers talk to it: its two ports and the
// commands sent to them. Every machine has one at these ports (a PC's master controller).
#pragma once

#include "port/machine/io.h"

namespace pc {

inline constexpr Word PicCommandPort = 0x20;  // commands written; IRR or ISR read
inline constexpr Word PicMaskPort = 0x21;     // the mask register: bit n set masks IRQ n

inline constexpr Byte PicEndOfInterrupt = 0x20;  // non-specific: ends the highest IRQ in service
inline constexpr Byte PicReadRequests = 0x0A;    // the next read of the command port gives IRR
inline constexpr Byte PicReadInService = 0x0B;   // ... gives ISR, non-zero while an IRQ is served

// What a handler of a hardware interrupt owes the controller before it returns.
inline void SendEndOfInterrupt() { OutPort(PicCommandPort, PicEndOfInterrupt); }

// The in-service register: non-zero while a hardware interrupt is being served.
inline Byte ReadPicInService() {
  OutPort(PicCommandPort, PicReadInService);
  return InPort(PicCommandPort);
}

}  // namespace pc
