// The 8259 interrupt controller at ports 20h/21h: IRR, ISR, IMR, non-specific EOI, OCW3
// in-service read. IRQ n is vector 08h + n; IRQ 0 has the highest priority; an IRQ in
// service blocks itself and lower ones until its end of interrupt.
#pragma once

#include "platform/cpu/cpu.h"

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

}  // namespace pc
