// The unit's public variables and its initialisation.
#include "printer/oxprint.h"

namespace oxprint {

rt::TextRec Lst;
std::uint16_t PrinterNo = 0;
volatile bool SpoolCancel = false;
volatile bool SpoolWaiting = false;
kernel::TaskNo SpoolTaskNo = 0;
kernel::Semaphore SpoolSem = nullptr;

void InitOxPrint() {
  if (kernel::CreateSem(SpoolSem) != kernel::SemOK) SpoolError(SpoolErrorSemaphore);
  SpoolOpen(InitialSpoolSize);
}

}  // namespace oxprint
