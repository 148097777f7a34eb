// The spooler's figures, read from the pipe Lst is bound to.
#include "pipe/pipe.h"
#include "printer/oxprint.h"

namespace oxprint {
namespace {

// One word of the pipe, read under its lock.
std::uint16_t ReadPipeWord(std::uint16_t oxpipe::PipeRec::*field) {
  oxpipe::Pipe pipe = oxpipe::BindingOf(Lst).pipe;
  kernel::SemWait(pipe->Critical);
  std::uint16_t value = pipe->*field;
  kernel::SemSignal(pipe->Critical);
  return value;
}

}  // namespace

std::uint16_t SpoolFree() { return ReadPipeWord(&oxpipe::PipeRec::FreeCount); }
std::uint16_t SpoolFilled() { return ReadPipeWord(&oxpipe::PipeRec::UsedCount); }

bool SpoolBusy() {
  return !(kernel::GetTaskState(SpoolTaskNo) == kernel::Waiting && SpoolFilled() == 0);
}

}  // namespace oxprint
