// Handing one byte to the printer through BIOS interrupt 17h.
#include "port/runtime/dosunit.h"
#include "printer/oxprint.h"

namespace oxprint {
namespace {

constexpr pc::Byte PrinterService = 0x17;
constexpr pc::Byte PrintCharacter = 0x00;
constexpr pc::Byte ReadStatus = 0x02;
constexpr pc::Byte NotReadyBits = 0x28;  // I/O error, out of paper

}  // namespace

bool PrinterReady() {
  pc::Registers r;
  r.SetAH(ReadStatus);
  r.dx = PrinterNo;
  rt::Intr(PrinterService, r);
  return (r.AH() & NotReadyBits) == 0;
}

void PrintChar(std::uint8_t byte) {
  if (!PrinterReady()) {
    // Sleeping, the spooler costs no processor time while the user fetches paper.
    SpoolWaiting = true;
    do {
      kernel::Sleep(std::int32_t(kernel::SecondsToTicks(1)));
    } while (!PrinterReady() && !SpoolCancel);
    SpoolWaiting = false;
  }
  if (SpoolCancel) {
    SpoolCancel = false;
    return;
  }
  pc::Registers r;
  r.SetAH(PrintCharacter);
  r.SetAL(byte);
  r.dx = PrinterNo;
  rt::Intr(PrinterService, r);  // the status it returns is not used
}

}  // namespace oxprint
