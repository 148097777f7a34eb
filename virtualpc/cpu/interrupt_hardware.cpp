// The interrupt controller and the clock the processor is wired to. Until the devices
// register theirs, the lines read all clear and the clock does nothing: INTR tied low.
#include "virtualpc/cpu/interrupt_hardware.h"

#include "virtualpc/cpu/core.h"

namespace pc {

namespace {

const InterruptLines tiedLow;

int NothingToAcknowledge() { return -1; }
void NoControllerPowerOn() {}
void NoClockPowerOn(bool, int, int) {}
void NoClockPowerOff() {}
void NoTimerSignal(int) {}
void NoTick() {}

InterruptController controller{&tiedLow, &NothingToAcknowledge, &NoControllerPowerOn};
InterruptClock clock{&NoClockPowerOn, &NoClockPowerOff, &NoTimerSignal, &NoTick};

}  // namespace

namespace core {

const InterruptLines* controllerLines = &tiedLow;

int AcknowledgeInterrupt() { return controller.acknowledge(); }
void ControllerPowerOn() { controller.powerOn(); }
void ClockPowerOn(bool deterministic, int threadId, int signalNumber) {
  clock.powerOn(deterministic, threadId, signalNumber);
}
void ClockPowerOff() { clock.powerOff(); }
void ClockTimerSignal(int overruns) { clock.timerSignal(overruns); }
void ClockRaiseTick() { clock.raiseTick(); }

}  // namespace core

void RegisterInterruptController(const InterruptController& wired) {
  controller = wired;
  core::controllerLines = wired.lines;
}

void RegisterInterruptClock(const InterruptClock& wired) { clock = wired; }

}  // namespace pc
