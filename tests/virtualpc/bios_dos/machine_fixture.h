// A powered-on machine for the BIOS and DOS tests, and small helpers to reach it.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "virtualpc/bios/bios.h"
#include "port/machine/cpu.h"
#include "virtualpc/cpu/power.h"
#include "virtualpc/devices/interrupt_hardware.h"
#include "virtualpc/devices/keyboard.h"
#include "virtualpc/devices/lowmem.h"
#include "virtualpc/dos/dos.h"

namespace bios_dos_test {

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { PowerOn(0x0616); }
  void TearDown() override { pc::CpuPowerOff(); }

  static void PowerOn(std::uint16_t dosVersion) {
    pc::ConnectInterruptHardware();
    pc::CpuPowerOn(true);
    pc::BiosPowerOn();
    pc::DosPowerOn(dosVersion);
    pc::EnableInterrupts();
  }

  static pc::Registers Call(pc::Byte vector, pc::Word ax, pc::Word bx = 0, pc::Word cx = 0,
                            pc::Word dx = 0) {
    pc::Registers r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    pc::Interrupt(vector, r);
    return r;
  }

  // Scan codes through the controller; returns once the keyboard interrupt took them all.
  static void Type(std::initializer_list<pc::Byte> codes) {
    for (pc::Byte code : codes) pc::PressScanCode(code);
    while (pc::KeyboardHoldsCodes()) pc::HaltUntilInterrupt();
  }
  // A key pressed and released.
  static void Tap(pc::Byte make) { Type({make, pc::Byte(make | 0x80)}); }

  static pc::Word ShiftWord() { return pc::LowWord(pc::BiosDataSegment, pc::BdaShiftFlags); }
};

}  // namespace bios_dos_test
