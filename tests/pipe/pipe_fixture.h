// What every pipe test starts from: a machine with the kernel, the heap guard and the pipe
// unit, and small helpers that put bytes into a file's buffer or take them out.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/kernel.h"
#include "memguard/heapguard.h"
#include "pipe/internal.h"
#include "port/runtime/pstring.h"
#include "port/runtime/text.h"
#include "tests/memguard/machine.h"

namespace pipe_test {

using oxpipe::Pipe;
using rt::TextRec;
using rt::Word;
using testing_support::RunMachine;

inline void BootPipes() {
  kernel::InitKernel();
  memguard::InstallHeapGuard();
  oxpipe::InitPipeUnit();
}

// Bind and open in one step; the caller has checked the name exists or gives a size.
inline Pipe OpenForWriting(TextRec& f, const char* name, std::uint16_t size = 128, std::uint8_t bufSize = 0,
                           bool failAlone = false) {
  if (!oxpipe::AssignPipe(f, name, size, bufSize, failAlone)) return nullptr;
  rt::RewriteText(f);
  return oxpipe::BindingOf(f).pipe;
}

inline Pipe OpenForReading(TextRec& f, const char* name, std::uint16_t size = 128, std::uint8_t bufSize = 0,
                           bool failAlone = false) {
  if (!oxpipe::AssignPipe(f, name, size, bufSize, failAlone)) return nullptr;
  rt::ResetText(f);
  return oxpipe::BindingOf(f).pipe;
}

// n bytes counting up from first, into the buffer as the text operations would leave them.
inline void FillBuffer(TextRec& f, Word n, std::uint8_t first = 'a') {
  for (Word i = 0; i < n; ++i) f.bufferPtr[i] = std::uint8_t(first + i);
  f.bufferPos = n;
}

inline std::string BufferText(const TextRec& f) {
  return std::string(reinterpret_cast<const char*>(f.bufferPtr), f.bufferEnd);
}

inline std::string Counting(Word n, std::uint8_t first = 'a') {
  std::string s;
  for (Word i = 0; i < n; ++i) s += char(first + i);
  return s;
}

// Let every other ready task run until it blocks: in deterministic mode a sleeping main
// task leaves the processor to them, and the idle task's halt brings the next tick.
inline void LetOthersRun() { kernel::Sleep(3); }

}  // namespace pipe_test
