// Opening and resizing the spool: the program's side of the pipe and a new SpoolTask.
#include "pipe/pipe.h"
#include "printer/oxprint.h"

namespace oxprint {

void SpoolOpen(std::uint16_t size) {
  kernel::SemClear(SpoolSem);
  if (!oxpipe::AssignPipe(Lst, "OxPrinter", size, 0, true)) SpoolError(SpoolErrorAssign);
  rt::RewriteText(Lst);
  SpoolTaskNo = kernel::CreateTask(SpoolTask, 0, SpoolPriority, SpoolStackSize);
  if (SpoolTaskNo < 0) SpoolError(SpoolErrorTask);
  // SpoolTask signals once it has bound and opened its side.
  kernel::SemWait(SpoolSem);
}

void SpoolResize(std::uint16_t size) {
  kernel::SemClear(SpoolSem);
  // Closing Lst hands its last bytes to the pipe; SpoolTask prints what is left, then
  // finds the pipe empty with no writer, closes its side (deleting the pipe) and signals.
  rt::CloseText(Lst);
  rt::TakeIoResult();
  kernel::SemWait(SpoolSem);
  SpoolOpen(size);
}

}  // namespace oxprint
