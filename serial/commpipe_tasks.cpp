// The two tasks of the serial pipes: AuxTask moves received bytes from the driver's ring
// into "ComPipeIn", AuxSendTask sends what arrives in "ComPipeOut".
#include "port/runtime/exit.h"
#include "port/runtime/pstring.h"
#include "serial/commpipe.h"
#include "serial/comdrv.h"

namespace commpipe {

namespace {

// Wait until the ring holds bytes. The watched byte is the driver's RxArrived, which the
// receive interrupt sets with every byte it stores, rather than RxHead's low byte, which
// comes back to its old value when RxHead wraps or when a multiple of 256 bytes arrives
// between two ticks. Clearing it, looking at the ring and starting the watch happen with
// interrupts held off, so a byte cannot slip in after the look and before the watch.
void WaitForReceivedBytes() {
  bool waited = false;
  {
    pc::InterruptsOff cli;
    comdrv::RxArrived = 0;
    waited = comdrv::ComAvail() || kernel::EventWait(&comdrv::RxArrived);
  }
  if (!waited) {
    rt::PrintLn("\a\aCommPipe: AuxTask - error during EventWait!");
    rt::Halt(1);
  }
}

void WriteOrEnd(rt::PString& collected) {
  rt::Write(AuxRxFile, collected);
  if (rt::TakeIoResult() != 0) kernel::TaskExit();
  collected.length = 0;
}

}  // namespace

void AuxTask(kernel::TaskParam) {
  rt::PString collected;
  for (;;) {
    WaitForReceivedBytes();
    collected.length = 0;
    while (comdrv::ComAvail()) {
      if (collected.length == 255) WriteOrEnd(collected);
      collected.chars[collected.length++] = char(comdrv::ComGet());
    }
    if (collected.length > 0) WriteOrEnd(collected);
  }
}

void AuxSendTask(kernel::TaskParam) {
  char c = rt::ReadChar(AuxTxFile);
  while (rt::TakeIoResult() == 0) {
    comdrv::ComSend(std::uint8_t(c));
    c = rt::ReadChar(AuxTxFile);
  }
}

}  // namespace commpipe
