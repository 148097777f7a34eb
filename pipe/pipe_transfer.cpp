// PipeRead and PipeWrite: the blocking transfers between a file's buffer and the ring.
#include "memguard/lockedalloc.h"
#include "pipe/internal.h"
#include "port/runtime/pstring.h"

namespace oxpipe {

using rt::Word;

void (*PipeTestPoint)(PipeStep step) = nullptr;

namespace {

// A transfer of n bytes at ring position pos: at most two block moves, the second from
// position 0 when the first reaches the end of the ring.
struct RingSpan {
  Word first;   // bytes at pos
  Word second;  // bytes at 0
  Word next;    // the position after the transfer, possibly equal to size
};

RingSpan SpanAt(Word size, Word pos, Word n) {
  const Word room = Word(size - pos);
  if (room < n) return {room, Word(n - room), Word(n - room)};
  return {n, 0, Word(pos + n)};
}

Word CopyFromRing(const PipeRec& p, Word pos, std::uint8_t* to, Word n) {
  const RingSpan span = SpanAt(p.size, pos, n);
  rt::BlockMove(p.buffer + pos, to, span.first);
  rt::BlockMove(p.buffer, to + span.first, span.second);
  return span.next;
}

Word CopyToRing(PipeRec& p, Word pos, const std::uint8_t* from, Word n) {
  const RingSpan span = SpanAt(p.size, pos, n);
  rt::BlockMove(from, p.buffer + pos, span.first);
  rt::BlockMove(from + span.first, p.buffer, span.second);
  return span.next;
}

bool MayWait(const PipeRec& p, const PipeBinding& binding) { return p.OpenCount >= 2 || binding.WaitAlone; }

}  // namespace

// With the exclusive flag held from before the release until the task is off the
// processor, the timer cannot hand the processor to the partner in between; the task
// gets the flag back when it runs again and lets it go.
void ReleaseAndWait(kernel::Semaphore held, kernel::Semaphore gate) {
  const bool wasExclusive = kernel::BeginExclusive();
  kernel::SemSignal(held);
  if (PipeTestPoint) PipeTestPoint(PipeStep::ReleasedBeforeWait);
  kernel::SemClearWait(gate);
  if (!wasExclusive) kernel::EndExclusive();
}

Word PipeRead(rt::TextRec& f) {
  const PipeBinding& binding = BindingOf(f);
  f.bufferPos = 0;
  f.bufferEnd = 0;
  Pipe p = binding.pipe;
  if (!p) return rt::IoDiskRead;
  kernel::SemWait(p->Readers);
  kernel::SemWait(p->Critical);
  if (p->UsedCount == 0 && MayWait(*p, binding)) {
    ReleaseAndWait(p->Critical, p->RBlocked);
    kernel::SemWait(p->Critical);
  }
  Word result = rt::IoDiskRead;
  if (p->UsedCount > 0) {
    const Word n = memguard::MinWord(f.bufferSize, p->UsedCount);
    p->ReadPos = CopyFromRing(*p, p->ReadPos, f.bufferPtr, n);
    p->UsedCount = Word(p->UsedCount - n);
    p->FreeCount = Word(p->FreeCount + n);
    f.bufferEnd = n;
    result = rt::IoOk;
  }
  if (kernel::SemWaiting(p->WBlocked) && p->FreeCount >= p->WriteWanted) kernel::SemSignal(p->WBlocked);
  kernel::SemSignal(p->Readers);
  kernel::SemSignal(p->Critical);
  return result;
}

// All or nothing: the whole buffer goes into the ring in one step, or stays in the file.
Word PipeWrite(rt::TextRec& f) {
  const PipeBinding& binding = BindingOf(f);
  Pipe p = binding.pipe;
  if (!p) return rt::IoDiskWrite;
  const Word n = f.bufferPos;
  kernel::SemWait(p->Writers);
  kernel::SemWait(p->Critical);
  if (p->FreeCount < n && MayWait(*p, binding)) {
    p->WriteWanted = n;
    ReleaseAndWait(p->Critical, p->WBlocked);
    kernel::SemWait(p->Critical);
  }
  Word result = rt::IoDiskWrite;
  if (p->FreeCount >= n) {
    p->WritePos = CopyToRing(*p, p->WritePos, f.bufferPtr, n);
    p->UsedCount = Word(p->UsedCount + n);
    p->FreeCount = Word(p->FreeCount - n);
    f.bufferPos = 0;
    result = rt::IoOk;
  }
  // Also after a call that moved nothing: a waiting reader then wakes and fails.
  p->WriteWanted = 0;
  if (kernel::SemWaiting(p->RBlocked)) kernel::SemSignal(p->RBlocked);
  kernel::SemSignal(p->Writers);
  kernel::SemSignal(p->Critical);
  return result;
}

}  // namespace oxpipe
