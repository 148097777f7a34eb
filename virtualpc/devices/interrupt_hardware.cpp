/*
 * Hands the processor pointers to the 8259's and the 8253's functions.
 */
#include "virtualpc/devices/interrupt_hardware.h"

#include "virtualpc/cpu/interrupt_hardware.h"
#include "virtualpc/devices/pic.h"
#include "virtualpc/devices/pit.h"

namespace pc {

void ConnectInterruptHardware() {
  // The lines are a static object, so their address stays valid.
  RegisterInterruptController({&PicLines(), &PicAcknowledge, &PicPowerOn});
  RegisterInterruptClock({&PitPowerOn, &PitPowerOff, &PitClockSignal, &PitRaiseTick});
}

}  // namespace pc
