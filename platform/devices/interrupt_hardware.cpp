/*
 * Passes the interrupt controller's and timer's entry points to the processor layer as addresses,
 * one registration call for each.
 */
#include "platform/devices/interrupt_hardware.h"

#include "platform/cpu/interrupt_hardware.h"
#include "platform/devices/pic.h"
#include "platform/devices/pit.h"

namespace pc {

void ConnectInterruptHardware() {
  RegisterInterruptController({&PicLines(), &PicAcknowledge, &PicPowerOn});
  RegisterInterruptClock({&PitPowerOn, &PitPowerOff, &PitClockSignal, &PitRaiseTick});
}

}  // namespace pc
