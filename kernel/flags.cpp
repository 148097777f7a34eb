// The kernel-wide flags and the variables through which units and interrupt entries
// agree on when a task switch may happen.
#include "kernel/internal.h"

namespace kernel {

// The flags record is an ordinary static: every interrupt entry of the machine reaches the
// program's data segment, so nothing needs to live beside the code.
KernelFlagsRec KernelFlags;
KernelFlagsRec* KernelFlagsPtr = nullptr;

bool PreemptionEnabled = true;
volatile std::uint8_t NoInhibit = 0;
volatile std::uint8_t* SwitchInhibit = &NoInhibit;
volatile bool DosIdle = false;
volatile bool PreemptRequest = false;
std::uint8_t Slice = 2;
std::uint8_t SliceLimit = 10;
std::uint16_t TicksPerSecond = 18;

SchedulerStackRec SchedulerStack;
pc::StackPos SwitchStackPos = nullptr;
volatile bool SchedulerStackInUse = false;

pc::FarAddr InDosPtr{};
pc::FarAddr CritErrPtr{};
std::uint16_t DosVersion = 0;

// EnterKernel and LeaveKernel are inline (kernel.h). The flag does not nest. The one
// exception is the scheduler stack: a dispatcher pass keeps the flag from its entry to its
// exit, whoever calls LeaveKernel in between.

KernelFlagsRec* GetKernelFlags() { return &KernelFlags; }

}  // namespace kernel
