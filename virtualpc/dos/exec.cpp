// DOS function 4B00h: a host program runs in a pseudo-terminal as the calling task.
//
// DOS stays busy for the whole run, as it is while a child program runs. Meanwhile it
// bridges: the child's output becomes DOS console output on the text screen, and the keys
// DOS reads through interrupt 16h (so a keyboard hook serves them) become the child's
// input. Between two looks it waits through the idle interrupt, which is where the
// program's other tasks get the processor: one interruptible wait that the child's output,
// its end, a key or any other interrupt ends, a tick at the latest. The processor never
// blocks on the child.
#include "virtualpc/dos/exec.h"

#include "port/machine/dos.h"

#include "virtualpc/dos/ansi_console.h"
#include "virtualpc/dos/dos.h"
#include "virtualpc/dos/exec_child.h"
#include "virtualpc/dos/exec_keys.h"
#include "virtualpc/dos/idle.h"

namespace pc {
namespace {

constexpr Word InvalidFunction = 1;
constexpr Byte KeyboardService = 0x16;
constexpr Byte ReadKey = 0x00, KeyStatus = 0x01;
// Output shown per look, so that a child that writes without pause still lets DOS read
// keys and idle.
constexpr std::size_t OutputChunk = 4096;
constexpr int ChunksPerLook = 4;

bool KeyWaiting() {
  Registers r;
  r.SetAH(KeyStatus);
  Interrupt(KeyboardService, r);
  return !r.Zero();
}

Word TakeKey() {
  Registers r;
  r.SetAH(ReadKey);
  Interrupt(KeyboardService, r);
  return r.ax;
}

void ReplyToChild(void* child, const char* bytes, std::size_t count) {
  static_cast<ChildProgram*>(child)->SendInput(bytes, count);
}

class Bridge {
 public:
  explicit Bridge(ChildProgram& child) : child_(child), console_(ReplyToChild, &child) {}

  ~Bridge() { ClearIdleWatch(); }

  // Until the child has ended and everything it wrote is on the screen.
  void Run() {
    for (;;) {
      if (child_.Ended()) {
        ShowOutput(-1);
        return;
      }
      ShowOutput(ChunksPerLook);
      ForwardKeys();
      WatchChild();
      DosWaitIdle();
    }
  }

 private:
  // Up to chunks reads, or all there is when chunks is negative.
  void ShowOutput(int chunks) {
    for (int i = 0; chunks < 0 || i < chunks; ++i) {
      std::size_t n = child_.ReadOutput(buffer_, sizeof buffer_);
      if (n == 0) return;
      console_.Write(buffer_, n);
    }
  }

  // What ends DOS's next idle wait besides an interrupt (the terminal's handle drops out
  // once the child has hung up on it).
  void WatchChild() {
    IdleWatch watch;
    watch.files[0] = child_.OutputHandle();
    watch.files[1] = child_.EndHandle();
    SetIdleWatch(watch);
  }

  void ForwardKeys() {
    while (KeyWaiting()) {
      TerminalBytes input = BytesForKey(TakeKey(), child_.EraseCharacter(), child_.InterruptCharacter());
      child_.SendInput(input.bytes, input.count);
    }
  }

  ChildProgram& child_;
  AnsiConsole console_;
  char buffer_[OutputChunk];
};

}  // namespace

void DosExecute(Registers& r) {
  if (r.AL() != 0x00) {
    r.ax = InvalidFunction;
    r.SetCarry(true);
    return;
  }
  const auto* block = static_cast<const ExecBlock*>(r.esbx);
  ChildProgram child;
  if (Word error = child.Start(static_cast<const char*>(r.dsdx), block ? block->commandTail : nullptr)) {
    r.ax = error;
    r.SetCarry(true);
    return;
  }
  Bridge(child).Run();
  r.SetCarry(false);
}

}  // namespace pc
