// A host program run in a pseudo-terminal of its own: started from an argument vector
// (never through a shell), with the host's environment, TERM=ansi and DOS's COMSPEC, in a
// session whose controlling terminal is the pseudo-terminal's 80 x 25 slave side. Every
// call returns at once; nothing here waits for the child.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "port/machine/cpu.h"
#include "virtualpc/dos/exec_keys.h"

namespace pc {

class ChildProgram {
 public:
  ChildProgram() = default;
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;
  ~ChildProgram();

  // Starts path with the words of the command tail (as a PSP holds it: the length, then the
  // text) as its arguments: 0, or the DOS error
  // (2 file not found, 3 path not found, 5 access denied, 8 no memory, 11 bad format).
  Word Start(const char* path, const Byte* commandTail);

  // What the child has written and not yet been read: up to size bytes, 0 when none.
  std::size_t ReadOutput(char* buffer, std::size_t size);
  // Bytes typed to the child; what its terminal has no room for is lost, as on a terminal.
  void SendInput(const char* bytes, std::size_t count);
  // True once the child has ended (it is reaped then).
  bool Ended();

  // Host files for a wait on the child: its terminal, readable when it has written (-1
  // once it has hung up, when it would be readable for good), and a handle readable once
  // the child has ended (-1 where the host has none; its end is then seen at the next look).
  int OutputHandle() const { return hungUp_ ? -1 : master_; }
  int EndHandle() const { return endHandle_; }

  char EraseCharacter() const;      // Backspace as the child's terminal expects it
  char InterruptCharacter() const;  // Ctrl-Break
  char KillCharacter() const;       // what drops the line typed so far

 private:
  int master_ = -1;
  int endHandle_ = -1;
  bool hungUp_ = false;  // no writer is left on the terminal's other side
  pid_t pid_ = -1;
  bool ended_ = false;
  bool posixShell_ = false;  // typed lines pass through exitWatch_
  ExitInAnyCase exitWatch_;
};

}  // namespace pc
