// The printer port behind BIOS interrupt 17h: a status as the BIOS reports it, a host
// backend that takes the printed bytes, and paper and error states that the user or a
// test may change while the program runs (from any thread).
#pragma once

#include <atomic>

#include "port/machine/cpu.h"

namespace pc {

// Bits of the status byte interrupt 17h returns in AH.
enum PrinterStatusBits : Byte {
  PrinterTimeout = 0x01,
  PrinterIoError = 0x08,
  PrinterSelected = 0x10,
  PrinterOutOfPaper = 0x20,
  PrinterAcknowledge = 0x40,
  PrinterNotBusy = 0x80,
};

// Where printed bytes go on the host. Called on the CPU thread.
class PrinterBackend {
 public:
  virtual ~PrinterBackend() = default;
  // False when no printer is attached: the port then reports an I/O error, not selected.
  virtual bool Attached() const = 0;
  // True while the printer still works on what it was given (its printing speed).
  virtual bool Busy() { return false; }
  // Take one byte; false when it could not be taken (reported as a timeout).
  virtual bool Write(Byte c) = 0;
  // The port's initialise line: the printer resets.
  virtual void Initialise() {}
  // True while the host side refuses the printed bytes (a full disk, a command that has
  // gone away): the port reports an I/O error until the user switches the printer on line.
  virtual bool Failed() const { return false; }
  // The user's paper and error switches as they are now (called from any thread).
  virtual void SwitchesChanged(bool /*paperOut*/, bool /*error*/) {}
};

// The `none` backend: no printer on the port.
class NoPrinter final : public PrinterBackend {
 public:
  bool Attached() const override { return false; }
  bool Write(Byte) override { return false; }
};

class PrinterPort {
 public:
  // nullptr stands for the none backend. The backend must outlive its use by the port.
  void SetBackend(PrinterBackend* backend);
  PrinterBackend& Backend() const;

  Byte Status() const;
  // Hand one byte to the printer: the status after it, with acknowledge when it was taken
  // and timeout when it was not (no printer, or still busy). A printer without paper or
  // switched off line still takes the byte into its buffer and prints it once it is ready
  // again, so a byte handed over in the moment the paper ran out is not lost; its status
  // tells a careful caller to wait first.
  Byte Print(Byte c);
  Byte Initialise();

  // Run-time states, settable from any thread (a key-script command, a test).
  void SetPaperOut(bool out);
  bool PaperOut() const { return paperOut_.load(); }
  void SetError(bool error);
  bool ErrorState() const { return error_.load(); }

 private:
  std::atomic<PrinterBackend*> backend_{nullptr};
  std::atomic<bool> paperOut_{false};
  std::atomic<bool> error_{false};
};

// LPT1, the only printer port of the machine.
PrinterPort& Printer();

}  // namespace pc
