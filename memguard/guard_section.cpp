#include "memguard/guard_section.h"

#include "kernel/kernel.h"

namespace memguard {

GuardSection BeginGuardSection() {
  // Only the code holding the kernel-busy flag can see it set: a task that is switched
  // out and back in always resumes with the flag clear.
  if (kernel::GetKernelFlags()->kernelBusy) return {true, true};
  return {false, kernel::BeginExclusive()};
}

void EndGuardSection(const GuardSection& section) {
  if (!section.underKernelFlag && !section.wasExclusive) kernel::EndExclusive();
}

}  // namespace memguard
