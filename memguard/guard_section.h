// The protection every guarded heap call runs under.
#pragma once

namespace memguard {

// A caller that holds the kernel-busy flag is already safe from every switch and from the
// tick services, and counts on the flag staying set: the section then changes nothing.
// Any other caller gets the exclusive flag for the section and finds it as before when
// the section ends, so sections nest.
struct GuardSection {
  bool underKernelFlag;
  bool wasExclusive;
};

GuardSection BeginGuardSection();
void EndGuardSection(const GuardSection& section);

}  // namespace memguard
