// The interruptible wait on host input: the CPU thread waits for a host file to have
// something to read, or for an interrupt, in one host call, the way a halt waits for an
// interrupt alone.
#pragma once

#include <cstdint>

namespace pc {

enum class InputWaitEnd {
  Ready,        // one of the files has input, has hung up or has failed
  Interrupted,  // an interrupt was delivered inside the wait (IF set)
  TimedOut,     // neither, within the time given
};

// Waits up to microseconds for one of files[0..count) to be readable (negative entries
// are not looked at) or, with IF set, for a hardware interrupt, which is taken inside the
// wait as in any marked wait: a timer tick there may switch tasks, and the wait ends once
// the task runs again. With IF clear a pending interrupt does not end the wait (nothing
// could take it). The wait only looks at the files; it neither reads nor closes them.
// setInterruptFlag: set IF and wait as one step, as `sti; hlt` does, so that an interrupt
// raised after the caller's last look with IF clear still ends the wait; IF stays set.
InputWaitEnd InterruptibleWaitForInput(const int* files, int count, std::uint32_t microseconds,
                                       bool setInterruptFlag = false);

// What IdleHalt (port/machine/cpu.h) waits for: DOS installs its idle wait at power-on,
// which watches what DOS itself waits for; until then, and with nullptr, it is `sti; hlt`.
void SetIdleHalt(void (*wait)());

}  // namespace pc
