// AssignPipe and the open, flush and close functions of a bound text file.
#include <cstring>
#include <new>

#include "memguard/lockedalloc.h"
#include "pipe/internal.h"
#include "port/runtime/pstring.h"

namespace oxpipe {

using rt::TextRec;
using rt::Word;

namespace {

// While a file is bound its name field holds this length-prefixed text.
constexpr char Marker[] = "\012OxPipeAsgn";
constexpr std::size_t MarkerBytes = sizeof Marker - 1;

bool Marked(const TextRec& f) { return std::memcmp(f.name, Marker, MarkerBytes) == 0; }

void UpperCase(PipeName& name) {
  for (std::uint8_t i = 0; i < name.length; ++i) name.chars[i] = rt::UpCase(name.chars[i]);
}

Word TransferSize(std::uint16_t size, std::uint8_t bufSize) {
  if (size > 0) bufSize = std::uint8_t(memguard::MinWord(bufSize, size));
  return bufSize == 0 ? Word(rt::TextBufferSize) : memguard::MinWord(Word(rt::TextBufferSize), bufSize);
}

// The count is one byte: a pipe that already has 255 files takes no more, so the count
// can never wrap to 0 and let the pipe be deleted under its files.
bool Bind(TextRec& f, Pipe p) {
  kernel::SemWait(p->Critical);
  const bool room = p->OpenCount < 255;
  if (room) {
    p->OpenCount = std::uint8_t(p->OpenCount + 1);
    BindingOf(f).pipe = p;
  }
  kernel::SemSignal(p->Critical);
  return room;
}

void WakeWaiter(kernel::Semaphore gate) {
  if (kernel::SemWaiting(gate)) kernel::SemSignal(gate);
}

}  // namespace

PipeBinding& BindingOf(TextRec& f) {
  static_assert(sizeof(PipeBinding) <= rt::TextUserDataSize);
  return *std::launder(reinterpret_cast<PipeBinding*>(f.userData));
}

bool AssignPipe(TextRec& f, std::string_view name, std::uint16_t size, std::uint8_t bufSize, bool failAlone) {
  PipeName wanted = CutName(name);
  kernel::SemWait(PipeListLock);
  UpperCase(wanted);
  f.mode = rt::ModeClosed;
  // A fresh binding: a file that was bound before must not keep its old pipe.
  PipeBinding& binding = *new (f.userData) PipeBinding;
  binding.WaitAlone = failAlone ? 0 : 1;
  f.bufferSize = TransferSize(size, bufSize);
  f.bufferPtr = f.buffer;
  f.openFunction = PipeOpen;
  f.closeFunction = PipeClose;
  f.flushFunction = PipeFlush;
  std::memcpy(f.name, Marker, MarkerBytes);
  Pipe p = FindPipe(wanted);
  if (PipeTestPoint) PipeTestPoint(PipeStep::FoundBeforeBind);
  if (!p) p = CreatePipe(wanted, size);
  const bool bound = p && Bind(f, p);
  kernel::SemSignal(PipeListLock);
  return bound;
}

// A file whose AssignPipe failed carries the marker but no pipe: it is refused too.
Word PipeOpen(TextRec& f) {
  if (!Marked(f) || !BindingOf(f).pipe) return rt::IoAccessDenied;
  if (f.mode == rt::ModeInput) {
    f.inOutFunction = PipeRead;
  } else {
    f.mode = rt::ModeOutput;  // appending to a pipe is writing to it
    f.inOutFunction = PipeWrite;
  }
  return rt::IoOk;
}

Word PipeFlush(TextRec& f) {
  if (f.mode == rt::ModeOutput && f.bufferPos > 0) return PipeWrite(f);
  return rt::IoOk;
}

// The list lock is held from before the count goes down until the pipe is gone, so an
// AssignPipe (which holds it across its find and bind) never finds a pipe being deleted.
Word PipeClose(TextRec& f) {
  if (!Marked(f) || !BindingOf(f).pipe) return rt::IoAccessDenied;
  rt::BlockFill(f.name, rt::TextNameSize, 0);
  Pipe p = BindingOf(f).pipe;
  BindingOf(f).pipe = nullptr;
  kernel::SemWait(PipeListLock);
  kernel::SemWait(p->Critical);
  p->OpenCount = std::uint8_t(p->OpenCount - 1);
  if (p->OpenCount < 2) {
    WakeWaiter(p->RBlocked);
    WakeWaiter(p->WBlocked);
  }
  if (p->OpenCount == 0) {
    DeletePipe(p);
  } else {
    kernel::SemSignal(p->Critical);
  }
  kernel::SemSignal(PipeListLock);
  return rt::IoOk;
}

}  // namespace oxpipe
