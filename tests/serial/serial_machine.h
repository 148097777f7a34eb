// A booted virtual PC for the serial tests, and a scripted UART that records what the
// driver writes to it and hands out numbered bytes from its receive buffer register.
#pragma once

#include <cstdint>
#include <string>

#include "virtualpc/devices/lowmem.h"
#include "virtualpc/devices/ports.h"
#include "virtualpc/host/power_switch.h"
#include "tests/support/machine.h"

namespace serial_test {

using pc::Byte;
using pc::Word;

inline int RunMachine(rt::MainBlock body, bool deterministic = true, const std::string& serial1 = "none") {
  oxtest::Boot boot;
  boot.deterministic = deterministic;
  boot.serial1 = serial1;
  boot.timeoutSeconds = 0;
  return oxtest::Run(body, boot);
}

// No host allocation: the receive interrupt reads it.
class ScriptedUart final : public pc::PortDevice {
 public:
  struct Write {
    Word offset;
    Byte value;
  };
  static constexpr int MaxWrites = 64;

  Byte In(Word port) override {
    switch (Word(port - base)) {
      case 0:
        return nextByte++;
      case 2:
        return pendingClears > 0 ? (--pendingClears, Byte(0x04)) : Byte(0x01);
      case 5:
        if (onLineStatus != nullptr) onLineStatus();
        return transmitterBusy ? Byte(0x00) : Byte(0x60);  // holding register and transmitter empty
      default:
        return 0;
    }
  }
  void Out(Word port, Byte value) override {
    if (count < MaxWrites) writes[count++] = {Word(port - base), value};
  }

  void AttachAt(Word at) {
    base = at;
    pc::AttachPorts(at, 8, this);
  }

  Word base = 0;
  Write writes[MaxWrites];
  int count = 0;
  Byte nextByte = 0;      // the receive buffer register gives 0, 1, 2 ...
  int pendingClears = 0;  // interrupts the identification register reports before "none"
  bool transmitterBusy = false;     // the line status register withholds "holding register empty"
  void (*onLineStatus)() = nullptr;  // runs at each read of the line status register
};

inline void SetBiosComBases(Word com1, Word com2) {
  pc::SetLowWord(pc::BiosDataSegment, pc::BdaCom1Base, com1);
  pc::SetLowWord(pc::BiosDataSegment, pc::BdaCom2Base, com2);
}

}  // namespace serial_test
