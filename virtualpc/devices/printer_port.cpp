/*
 * Joins the user's paper and error switches with the state of a host backend into the BIOS status
 * byte, and hands printed bytes on. A null backend is replaced by a shared stand-by object that is
 * never attached, so the other methods need no null test. Each switch is stored before the backend
 * is told of it.
 */
#include "virtualpc/devices/printer_port.h"

namespace pc {
namespace {

NoPrinter noPrinter;
PrinterPort lpt1;

}  // namespace

void PrinterPort::SetBackend(PrinterBackend* backend) {
  backend_.store(backend);
  Backend().SwitchesChanged(PaperOut(), ErrorState());
}

void PrinterPort::SetPaperOut(bool out) {
  paperOut_.store(out);
  Backend().SwitchesChanged(out, ErrorState());
}

void PrinterPort::SetError(bool error) {
  error_.store(error);
  Backend().SwitchesChanged(PaperOut(), error);
}

PrinterBackend& PrinterPort::Backend() const {
  PrinterBackend* backend = backend_.load();
  return backend ? *backend : noPrinter;
}

Byte PrinterPort::Status() const {
  PrinterBackend& backend = Backend();
  bool attached = backend.Attached();
  bool busy = attached && backend.Busy();
  Byte status = 0;
  // With no printer busy stays false, so the status is 0x80 | 0x08 = 0x88.
  if (!busy) status |= PrinterNotBusy;
  bool error = !attached || ErrorState() || backend.Failed();
  if (!error) status |= PrinterSelected;
  if (error) status |= PrinterIoError;
  if (PaperOut()) status |= PrinterOutOfPaper;
  return status;
}

Byte PrinterPort::Print(Byte c) {
  PrinterBackend& backend = Backend();
  Byte before = Status();
  bool takes = backend.Attached() && (before & PrinterNotBusy);
  if (!takes || !backend.Write(c)) return Byte(before | PrinterTimeout);
  // Read afresh, since the byte just taken may have made the printer busy.
  return Byte(Status() | PrinterAcknowledge);
}

Byte PrinterPort::Initialise() {
  Backend().Initialise();
  return Status();
}

PrinterPort& Printer() { return lpt1; }

}  // namespace pc
