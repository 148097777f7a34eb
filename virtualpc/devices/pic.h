// The 8259 interrupt controller at ports 20h/21h: IRR, ISR, IMR, non-specific EOI, OCW3
// in-service read. IRQ n is vector 08h + n; IRQ 0 has the highest priority; an IRQ in
// service blocks itself and lower ones until its end of interrupt.
#pragma once

#include "virtualpc/cpu/interrupt_hardware.h"
#include "port/machine/cpu.h"

namespace pc {

// Device side, callable from any host thread: set the request bit and pull the CPU's
// INTR line. Requests are held until served, as level-triggered lines are.
void RaiseIrq(int irq);
// Withdraw a request that is no longer wanted (a UART whose bytes were all read).
void LowerIrq(int irq);

// Register views for tests and the kernel's checks.
Byte PicRequests();   // IRR
Byte PicInService();  // ISR
Byte PicMask();       // IMR

// --- The processor's side (CPU thread), registered with it by ConnectInterruptHardware --

// IRR, ISR and IMR, which the processor polls for its INTR line.
const InterruptLines& PicLines();

// An unmasked request of higher priority than every IRQ in service: INTR would be high.
bool PicInterruptPending();
// The interrupt acknowledge: the highest deliverable request moves from IRR to ISR.
// Returns its IRQ number, or -1 when nothing is deliverable any more.
int PicAcknowledge();
// Set a request bit without pulling INTR (the caller takes the interrupt itself).
void PicSetRequest(int irq);
// A device whose line stays high after the acknowledge (the timer owing more ticks)
// answers true from its hook, which the acknowledge calls; the request is then kept.
void SetIrqHoldHook(int irq, bool (*stillRequesting)());
// Power-on state: nothing requested or in service, all lines unmasked; ports attached.
void PicPowerOn();

}  // namespace pc
