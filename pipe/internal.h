// The pipe unit's own operations, shared by its source files and its tests.
#pragma once

#include "pipe/pipe.h"
#include "queue/queue.h"

namespace oxpipe {

extern queue::QueueRec PipeList;           // every pipe, in order of creation
extern kernel::Semaphore PipeListLock;     // held across a find-or-create and a last close

// How DeletePipe removes each semaphore: kernel::RemoveSemKill. A test points it
// elsewhere to see a removal that the kernel refuses.
extern kernel::SemResult (*RemovePipeSemaphore)(kernel::Semaphore& s);

PipeName CutName(std::string_view name);   // the first 8 characters, as given
Pipe FindPipe(const PipeName& name);       // exact comparison
Pipe CreatePipe(const PipeName& name, std::uint16_t size);
void DeletePipe(Pipe p);

// Device functions of a bound file.
rt::Word PipeOpen(rt::TextRec& f);
rt::Word PipeRead(rt::TextRec& f);
rt::Word PipeWrite(rt::TextRec& f);
rt::Word PipeFlush(rt::TextRec& f);
rt::Word PipeClose(rt::TextRec& f);

// Release one semaphore and start waiting on another as one step for every other task:
// no task can run between the two, so a partner that checks for a waiter after taking
// the released semaphore always finds this task waiting.
void ReleaseAndWait(kernel::Semaphore held, kernel::Semaphore gate);

// Places where the protocols are most sensitive to the moment a task is switched. Tests
// point PipeTestPoint at a function that makes a tick arrive there; it is nil otherwise.
enum class PipeStep {
  ReleasedBeforeWait,  // in ReleaseAndWait, between the release and the wait
  FoundBeforeBind,     // in AssignPipe, between finding the pipe and binding the file
};
extern void (*PipeTestPoint)(PipeStep step);

}  // namespace oxpipe
