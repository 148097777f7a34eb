// The background task that empties the spool pipe into the printer.
#include "pipe/pipe.h"
#include "printer/oxprint.h"

namespace oxprint {

void SpoolTask(kernel::TaskParam) {
  // A buffer of one byte: each byte leaves the pipe only when it is about to be printed,
  // so the pipe's count is what the printer has not been given yet.
  rt::TextRec spool;
  if (!oxpipe::AssignPipe(spool, "OxPrinter", 0, 1, true)) SpoolError(SpoolErrorAssign);
  rt::ResetText(spool);
  kernel::SemSignal(SpoolSem);

  // The read waits while the pipe is empty and Lst is bound; once Lst has been closed, the
  // read of the emptied pipe fails and ends the loop.
  char c = rt::ReadChar(spool);
  while (rt::TakeIoResult() == rt::IoOk) {
    PrintChar(std::uint8_t(c));
    c = rt::ReadChar(spool);
  }
  rt::CloseText(spool);
  rt::TakeIoResult();
  kernel::SemSignal(SpoolSem);
}

}  // namespace oxprint
