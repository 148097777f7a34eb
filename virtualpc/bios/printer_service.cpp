// Interrupt 17h on the printer port model. Only printer 0 (LPT1) exists; the others answer
// as ports without a printer.
#include <cstdint>

#include "virtualpc/bios/bios.h"
#include "virtualpc/bios/bios_data.h"
#include "virtualpc/devices/lowmem.h"
#include "virtualpc/devices/printer_port.h"

namespace pc {
namespace {

constexpr std::uint32_t BusyPollMicroseconds = 1000;

// A busy printer is waited for, up to the data area's timeout for the port, as the BIOS
// waits for its busy line; interrupts go on meanwhile.
Byte PrintWhenReady(Byte c) {
  PrinterPort& port = Printer();
  InterruptsOn sti;
  unsigned polls = BiosTimeoutPolls(*LowMem(BiosDataSegment, BdaPrinterTimeouts));
  for (unsigned i = 0; i < polls && !(port.Status() & PrinterNotBusy); ++i)
    InterruptibleWait(BusyPollMicroseconds);
  return port.Print(c);
}

}  // namespace

void BiosPrinter(Registers& r) {
  if (r.dx != 0) {
    r.SetAH(PrinterTimeout | PrinterIoError);
    return;
  }
  switch (r.AH()) {
    case 0x00: r.SetAH(PrintWhenReady(r.AL())); break;
    case 0x01: r.SetAH(Printer().Initialise()); break;
    case 0x02: r.SetAH(Printer().Status()); break;
    default: break;
  }
}

}  // namespace pc
