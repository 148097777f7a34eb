// The pipe unit: named, bounded byte pipes that tasks read and write as text files.
//
// A task binds one of its text files to a pipe by name with AssignPipe, opens it for
// reading or writing with the run time's open calls and then uses the ordinary text
// operations; the pipe's device functions move the file's buffer into or out of the ring.
// A read waits while the pipe is empty, a write waits until the whole buffer fits; both
// fail instead (100, 101) when no other file is bound and the file does not wait alone.
#pragma once

#include <cstdint>
#include <string_view>

#include "kernel/kernel.h"
#include "port/runtime/text.h"

namespace oxpipe {

inline constexpr std::uint16_t MinPipeSize = 128;
inline constexpr std::uint8_t PipeNameLength = 8;

struct PipeName {
  std::uint8_t length = 0;
  char chars[PipeNameLength] = {};
  std::string_view view() const { return {chars, length}; }
};

// One pipe, owned by the unit from its creation to the close of its last file. Critical
// guards every field below it and the ring; Readers and Writers admit one reading and one
// writing task at a time; the admitted reader waits on RBlocked while the pipe is empty,
// the admitted writer on WBlocked while it lacks room.
struct PipeRec {
  PipeName name;               // upper case, unique among the pipes
  std::uint8_t OpenCount = 0;  // files bound and not yet closed
  kernel::Semaphore Critical = nullptr;
  kernel::Semaphore Readers = nullptr;
  kernel::Semaphore RBlocked = nullptr;
  kernel::Semaphore Writers = nullptr;
  kernel::Semaphore WBlocked = nullptr;
  kernel::Semaphore ReadDir = nullptr;  // made and removed with the pipe, otherwise unused
  std::uint16_t size = 0;               // ring capacity, at least MinPipeSize
  std::uint8_t* buffer = nullptr;       // the ring
  std::uint16_t WritePos = 0;           // 0 .. size; size acts as 0 for the next transfer
  std::uint16_t ReadPos = 0;
  std::uint16_t FreeCount = 0;
  std::uint16_t UsedCount = 0;
  std::uint16_t WriteWanted = 0;  // bytes a waiting writer needs free, else 0
};
using Pipe = PipeRec*;

// Kept at the start of a bound file's user data; other units read the pipe here.
struct PipeBinding {
  Pipe pipe = nullptr;
  std::uint8_t WaitAlone = 0;  // 1: wait even when no other file is bound
};
PipeBinding& BindingOf(rt::TextRec& f);

// The unit's initialisation: ends the program with a message when it cannot set up.
void InitPipeUnit();

// Bind f to the pipe called name (its first 8 characters, any case), creating the pipe
// with the given capacity if there is none (a size below 128 binds only to an existing
// pipe). bufSize is the number of bytes per transfer, 0 meaning 128. failAlone makes reads
// and writes fail at once rather than wait while no other file is bound.
bool AssignPipe(rt::TextRec& f, std::string_view name, std::uint16_t size, std::uint8_t bufSize, bool failAlone);

}  // namespace oxpipe
