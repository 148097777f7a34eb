// The printer at the far end of the parallel cable, and where its paper goes on the host.
//
// `--printer SPEC` chooses the host side:
//   none              no printer is attached
//   file:PATH         printed bytes are appended to PATH
//   cmd:COMMAND       printed bytes go to COMMAND's standard input; COMMAND is split on
//                     blanks into an argument vector and started without a shell
// followed by options, each after a comma:
//   cps=N             the printer takes N characters a second (default: as fast as the
//                     host takes them)
//   paper-out         the printer is switched on without paper
//   error             the printer is switched on in its I/O error state
//
// The port (printer_port.h) has the status lines a program sees through BIOS interrupt 17h
// and the paper and error switches, which can be flipped from any thread while the program
// runs (key-script commands, the terminal's keys). The printer behind it is a
// HostPrinterBackend: the bytes travel to the host through a PrinterSink, whose own thread
// does the writing so that a slow file or a command that reads late never stops the
// virtual processor.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "virtualpc/devices/printer_port.h"
#include "virtualpc/panel/config.h"

namespace pc {

struct PrinterSpec {
  enum class Kind { None, File, Command };
  Kind kind = Kind::None;
  std::string target;       // the file's path, or the command line
  unsigned cps = 0;         // characters per second; 0: no pacing
  bool paperOut = false;    // initial state of the paper switch
  bool ioError = false;     // initial state of the error switch
};

// Parse a --printer value. On a malformed value returns false with a message saying what
// is wrong (the value itself is part of the message).
bool ParsePrinterSpec(std::string_view text, PrinterSpec& spec, std::string& error);

// Split a command line on blanks (spaces and tabs) into its words. There is no quoting and
// no expansion of any kind: every word reaches the program exactly as written.
std::vector<std::string> SplitCommandLine(std::string_view line);

// How long the end of the program waits for a printer command to take the rest of its
// input and end by itself; after it the command's process group gets SIGTERM, and SIGKILL
// PrinterKillGrace later if anything in it still runs. So a command never holds the end up
// longer than the sum of the two.
inline constexpr std::chrono::milliseconds PrinterEndGrace{5000};
inline constexpr std::chrono::milliseconds PrinterKillGrace{1000};

// What a printer command starts ends with it (printer_command_tree.cpp). The program
// adopts the orphans of its commands' trees (it is their subreaper); each command gets
// PrinterCommandMarkName=<the program's pid> in its environment, which its descendants
// inherit. Once a command has ended or been stopped and been reaped, EndCommandTree sends
// every adopted process of its tree SIGTERM, SIGKILL once grace has passed, reaps it, and
// does the same for what those leave behind; it returns how many it ended.
inline constexpr char PrinterCommandMarkName[] = "OXBOW_PRINTER_OF";
void AdoptCommandOrphans();
std::string PrinterCommandMark();
int EndCommandTree(pid_t command, std::chrono::milliseconds grace);

// Where the sink's thread writes: a file or a command's standard input. Write returns the
// number of bytes taken, or -1 with errno set; WaitWritable blocks until Write may make
// progress or the timeout (milliseconds) passes.
class HostOutput {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  virtual ~HostOutput() = default;
  virtual long Write(const std::uint8_t* bytes, std::size_t count) = 0;
  virtual void WaitWritable(int timeoutMs) = 0;
  // Bytes written that the host has not yet read (what waits in a command's input pipe):
  // they are lost if it ends now, so they do not count as printed.
  virtual std::size_t Unread() { return 0; }
  // True while the host side can go away by itself (a command) and must be watched.
  virtual bool Watched() const { return false; }
  // Whether the host side has gone away (the command ended or closed its input).
  virtual bool Gone() { return false; }
  // Let the host side end by the deadline, then make it stop: for a command, its input is
  // closed, then its process group is sent SIGTERM and SIGKILL as PrinterEndGrace says.
  // How it ended when that is worth telling ("exit status 3"), else empty.
  virtual std::string Finish(Deadline deadline) {
    (void)deadline;
    return {};
  }
  // Make the host side take bytes again after it went away (start the command anew):
  // false with the reason.
  virtual bool Restart(std::string& error) {
    (void)error;
    return true;
  }
};

// Open the host side a spec names (nullptr for `none`). A file that cannot be opened for
// appending or a command that cannot be started gives nullptr with the reason in error.
std::unique_ptr<HostOutput> OpenHostOutput(const PrinterSpec& spec, std::string& error);

// A bounded buffer between the printer and the host, emptied by a thread of its own.
//
// Put is called by one producer (the virtual processor, with interrupts held off); the
// buffer itself needs no lock on that side. A byte leaves the buffer only once the host
// has read it: a command's unread input is still the printer's. When the host refuses
// bytes (a full disk) or goes away (a command that ended), the sink keeps every byte not
// read, reports Failed and tries again only after Retry, which starts a command anew; the
// job then goes on from the first byte the old one did not read. While held (no paper,
// error switch on) it writes nothing.
class PrinterSink {
 public:
  static constexpr std::size_t Capacity = 1u << 16;

  // Called on the sink's thread when the host starts refusing bytes, with the reason.
  using FailureNotice = void (*)(const std::string& reason);

  explicit PrinterSink(std::unique_ptr<HostOutput> output, FailureNotice notice = nullptr);
  ~PrinterSink() { Stop(); }
  PrinterSink(const PrinterSink&) = delete;
  PrinterSink& operator=(const PrinterSink&) = delete;

  // Take one byte; false when the buffer is full.
  bool Put(std::uint8_t byte);
  bool Full() const;
  std::size_t Pending() const;  // accepted and not yet read by the host
  bool Failed() const { return failed_.load(); }
  // The host's reason for the last failure ("No space left on device").
  std::string FailureReason() const;
  void Retry();
  void SetHeld(bool held);

  // Write out what is buffered (unless failed or held), let the host side finish and stop
  // the thread: never longer than PrinterEndGrace plus PrinterKillGrace. The bytes left
  // unread; *ending, if given, how the host side ended when that is worth telling.
  std::size_t Stop(std::string* ending = nullptr);

  // Block until the thread can do nothing more: every byte is read by the host, or the
  // sink is held or failed. For power-off and tests.
  void WaitSettled();

 private:
  void Run();
  bool HasWork() const;
  bool ShouldWrite() const;
  std::size_t WriteSome();
  void Confirm();
  void HostGone();
  void Fail(const std::string& reason);
  void TryAgain();
  void Sleep(std::uint32_t seen, int timeoutMs);
  void NotifySettled();
  void Wake();

  std::unique_ptr<HostOutput> output_;
  FailureNotice notice_;
  std::unique_ptr<std::uint8_t[]> ring_;
  // Free-running positions: the producer advances tail_; the thread advances sent_ as it
  // writes and head_ as the host reads, head_ <= sent_ <= tail_.
  std::atomic<std::size_t> head_{0};
  std::atomic<std::size_t> sent_{0};
  std::atomic<std::size_t> tail_{0};
  std::atomic<bool> failed_{false};
  std::atomic<bool> retry_{false};
  std::atomic<bool> held_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint32_t> wakeups_{0};
  HostOutput::Deadline deadline_{};
  std::string ending_;  // the sink's thread only, read after it has ended
  mutable std::mutex settledMutex_;
  std::condition_variable settled_;
  std::string failureReason_;  // under settledMutex_
  std::thread thread_;
};

// Microseconds on a monotonic clock; tests substitute a clock of their own.
using PrinterClock = std::uint64_t (*)();
std::uint64_t SteadyMicroseconds();

// A printer on the port whose paper is a host file or command: it takes a byte when its
// buffer has room and it has finished the previous character at its printing speed, and
// it holds what it has taken while the user's switches say there is no paper or it is off
// line.
class HostPrinterBackend final : public PrinterBackend {
 public:
  HostPrinterBackend(const PrinterSpec& spec, std::unique_ptr<PrinterSink> sink,
                     PrinterClock clock = SteadyMicroseconds);

  bool Attached() const override { return true; }
  bool Busy() override;
  bool Write(Byte c) override;
  void Initialise() override;
  bool Failed() const override { return sink_->Failed(); }
  void SwitchesChanged(bool paperOut, bool error) override;

  // Microseconds until the current character is done (0: ready for the next).
  std::uint64_t PacingWait() const;
  PrinterSink& Sink() { return *sink_; }

 private:
  std::unique_ptr<PrinterSink> sink_;
  PrinterClock clock_;
  std::uint64_t microsPerChar_;
  std::uint64_t busyUntil_ = 0;
  // Set while a byte is being taken: a print from an interrupt handler that arrives in the
  // middle (print screen) is refused rather than mixed into the buffer.
  std::atomic_flag writing_;
};

// The machine's printer, as --printer chose it: the port's backend from power-on to
// power-off, and the key-script commands <paper-out>, <paper-in>, <printer-error> and
// <printer-ok>. A file that cannot be opened or a command that cannot be started stops the
// start-up with the reason on standard error and exit code 2. Call after the BIOS's power-on,
// which resets the port.
void PrinterPowerOn(const MachineConfig& config);
// The same, reporting a failure to the caller instead.
bool StartPrinter(const MachineConfig& config, std::string& error);
// Writes out what the printer has taken (unless it waits for paper or is off line, which
// is then reported) and detaches the backend.
void PrinterPowerOff();

}  // namespace pc
