// What the host side shares between its files: the CPU thread's identity, the transcript
// file, standard error.
#pragma once

#include <string>

#include "virtualpc/panel/device_messages.h"
#include "port/machine/cpu.h"

namespace pc {

// Remember the calling thread as the CPU (power-on), or forget it (power-off).
void SetCpuThread(bool on);
bool OnCpuThread();

// On the CPU thread, holds interrupts off for its lifetime: a task switched out inside
// host-side code that holds a lock would leave the next task waiting on it for ever.
// Elsewhere it does nothing.
class CpuThreadSection {
 public:
  CpuThreadSection();
  ~CpuThreadSection();
  CpuThreadSection(const CpuThreadSection&) = delete;
  CpuThreadSection& operator=(const CpuThreadSection&) = delete;

 private:
  bool held_ = false;
  Word flags_ = 0;
};

// The program's name for messages ("oxbow" until the options name it).
void SetProgramName(const char* name);
const char* ProgramName();

bool OpenTranscript(const std::string& path, std::string* error);
// Flush and close; false with *error after any write failure on the way.
bool CloseTranscript(std::string* error);

}  // namespace pc
