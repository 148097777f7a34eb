/*
 * Builds a status byte from the backend's state and prints only when that byte shows a ready
 * printer. A null backend pointer is replaced by noPrinter, so the methods need no null test.
 * Print reports a refusal by adding PrinterTimeout to the status read beforehand.
 */
#include "platform/devices/printer_port.h"

namespace pc {
namespace {

NoPrinter noPrinter;
PrinterPort lpt1;

}  // namespace

void PrinterPort::SetBackend(PrinterBackend* backend) { backend_.store(backend); }

PrinterBackend& PrinterPort::Backend() const {
  PrinterBackend* backend = backend_.load();
  return backend ? *backend : noPrinter;
}

Byte PrinterPort::Status() const {
  PrinterBackend& backend = Backend();
  bool attached = backend.Attached();
  bool busy = attached && backend.Busy();
  Byte status = 0;
  if (!busy) status |= PrinterNotBusy;
  if (attached && !ErrorState()) status |= PrinterSelected;
  if (!attached || ErrorState()) status |= PrinterIoError;
  if (PaperOut()) status |= PrinterOutOfPaper;
  return status;
}

Byte PrinterPort::Print(Byte c) {
  Byte before = Status();
  // Both good bits must be set and both fault bits clear; an unattached printer lacks
  // PrinterSelected, so Write is not reached.
  bool ready = (before & (PrinterNotBusy | PrinterSelected)) == (PrinterNotBusy | PrinterSelected) &&
               !(before & (PrinterIoError | PrinterOutOfPaper));
  if (!ready || !Backend().Write(c)) return Byte(before | PrinterTimeout);
  return Byte(Status() | PrinterAcknowledge);
}

Byte PrinterPort::Initialise() {
  Backend().Initialise();
  return Status();
}

PrinterPort& Printer() { return lpt1; }

}  // namespace pc
