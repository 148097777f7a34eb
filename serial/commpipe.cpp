// OpenAux and CloseAux: binding the four files, the driver and the two tasks.
#include "pipe/pipe.h"
#include "port/runtime/exit.h"
#include "serial/commpipe.h"
#include "serial/comdrv.h"

namespace commpipe {

rt::TextRec AuxIn;
rt::TextRec AuxOut;
rt::TextRec AuxRxFile;
rt::TextRec AuxTxFile;
kernel::TaskNo AuxTaskNo = 0;
kernel::TaskNo AuxSendTaskNo = 0;
bool AuxOpen = false;

namespace {

constexpr const char* PipeIn = "ComPipeIn";
constexpr const char* PipeOut = "ComPipeOut";

// Every file waits for nobody once its partner has gone, and moves 128 bytes at a time.
bool Bind(rt::TextRec& f, const char* name, std::uint16_t size) {
  return oxpipe::AssignPipe(f, name, size, 0, true);
}

// The close function itself, not the run time's close: the buffers are empty after every
// write statement, and the next OpenAux binds the files afresh.
void CloseDirectly(rt::TextRec& f) { f.closeFunction(f); }

void WaitUntilEnded(kernel::TaskNo task) {
  while (kernel::GetTaskState(task) != kernel::Available) kernel::Sleep(1);
}

}  // namespace

void OpenAux(std::uint8_t port, std::uint8_t rate, std::uint8_t parity, std::uint8_t dataBits,
             std::uint8_t stopBits, std::uint16_t size) {
  if (AuxOpen) return;
  if (!(Bind(AuxRxFile, PipeIn, size) && Bind(AuxTxFile, PipeOut, size) && Bind(AuxIn, PipeIn, size) &&
        Bind(AuxOut, PipeOut, size))) {
    rt::PrintLn("OpenAux: Error during AssignPipe");
    rt::Halt(1);
  }
  rt::ResetText(AuxIn);
  rt::RewriteText(AuxOut);
  rt::RewriteText(AuxRxFile);
  rt::ResetText(AuxTxFile);
  comdrv::ComOpen(port, rate, parity, dataBits, stopBits);
  AuxTaskNo = kernel::CreateTask(AuxTask, 0, AuxTaskPriority, AuxTaskStack);
  AuxSendTaskNo = kernel::CreateTask(AuxSendTask, 0, AuxSendTaskPriority, AuxTaskStack);
  if (AuxTaskNo < 0 || AuxSendTaskNo < 0) {
    rt::PrintLn("OpenAux: Error during CreateTask");
    rt::Halt(1);
  }
  AuxOpen = true;
}

void CloseAux(kernel::TaskNo reader) {
  if (!AuxOpen) return;
  kernel::Priority saved = kernel::MyPriority();
  kernel::SetMyPriority(AuxSendTaskPriority);

  // From here on ComSend does nothing: what is left in "ComPipeOut" is read and dropped.
  comdrv::ComClose();
  kernel::KillTask(AuxTaskNo);
  // A watch the killed task left behind is released once its byte changes; the watch
  // always starts with the byte clear.
  comdrv::RxArrived = 1;
  // The killed task may have held the pipe's lock.
  kernel::SemSet(oxpipe::BindingOf(AuxRxFile).pipe->Critical, 1);
  CloseDirectly(AuxRxFile);  // a reader of AuxIn now gets what is stored, then 100

  if (reader > 0) {
    kernel::SetPriority(reader, AuxTaskPriority);
    WaitUntilEnded(reader);
    // One I/O result serves the whole program; the ended reader may have left its 100.
    rt::TakeIoResult();
  }
  CloseDirectly(AuxIn);  // "ComPipeIn" is deleted

  kernel::SetPriority(AuxSendTaskNo, AuxTaskPriority);
  CloseDirectly(AuxOut);  // AuxSendTask drains "ComPipeOut" and ends
  WaitUntilEnded(AuxSendTaskNo);
  CloseDirectly(AuxTxFile);  // "ComPipeOut" is deleted

  AuxOpen = false;
  kernel::SetMyPriority(saved);
}

}  // namespace commpipe
