// Services of hardware the machine does not have, answered the way the BIOS answers for
// a missing device, and the coprocessor interrupt.
#include "virtualpc/bios/bios.h"
#include "virtualpc/bios/bios_data.h"
#include "virtualpc/devices/lowmem.h"
#include "port/machine/pic.h"
#include "virtualpc/devices/ports.h"

namespace pc {
namespace {

constexpr Byte DriveNotReady = 0x80;  // "timeout": no drive answered
constexpr Word AbsoluteDiskFailure = 0x8002;  // attachment failed, drive not ready

void FailAbsoluteDisk(Registers& r) {
  r.ax = AbsoluteDiskFailure;
  r.SetCarry(true);
}

}  // namespace

void BiosDisk(Registers& r) {
  *LowMem(BiosDataSegment, BdaDiskStatus) = DriveNotReady;
  r.SetAH(DriveNotReady);
  r.SetCarry(true);
}

void BiosAbsoluteRead(Registers& r) { FailAbsoluteDisk(r); }

void BiosAbsoluteWrite(Registers& r) { FailAbsoluteDisk(r); }

void BiosMouse(Registers& r) {
  if (r.ax == 0x0000) {  // reset: no mouse driver, no buttons
    r.ax = 0;
    r.bx = 0;
  }
}

// IRQ 13 arrives through the second controller: both need their end of interrupt.
void BiosCoprocessorIrq(Registers&) {
  OutPort(0xA0, PicEndOfInterrupt);
  SendEndOfInterrupt();
}

}  // namespace pc
