// The printer's status lines, its speed and the user's paper and error switches.
#include <chrono>

#include "platform/devices/printer_backend.h"

namespace pc {

std::uint64_t SteadyMicroseconds() {
  return std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
}

HostPrinter::HostPrinter(const PrinterSpec& spec, std::unique_ptr<PrinterSink> sink,
                         PrinterClock clock)
    : sink_(std::move(sink)),
      clock_(clock),
      microsPerChar_(spec.cps ? 1000000u / spec.cps : 0),
      paperOut_(spec.paperOut),
      errorSwitch_(spec.ioError) {
  UpdateHold();
}

std::uint8_t HostPrinter::Status() {
  // With nothing on the cable the lines float: deselected, error.
  if (!sink_) return PrinterIoError;
  bool error = errorSwitch_.load() || sink_->Failed();
  bool paperOut = paperOut_.load();
  bool busy = error || paperOut || PacingWait() > 0 || sink_->Full();
  std::uint8_t status = error ? PrinterIoError : PrinterSelected;
  if (paperOut) status |= PrinterPaperOut;
  if (!busy) status |= PrinterNotBusy;
  if (acknowledge_) status |= PrinterAcknowledge;
  acknowledge_ = false;
  return status;
}

bool HostPrinter::Strobe(std::uint8_t byte) {
  if (!sink_ || PacingWait() > 0 || !sink_->Put(byte)) return false;
  busyUntil_ = clock_() + microsPerChar_;
  acknowledge_ = true;
  return true;
}

void HostPrinter::Initialise() {
  busyUntil_ = 0;
  acknowledge_ = false;
}

std::uint64_t HostPrinter::PacingWait() const {
  std::uint64_t now = clock_();
  return busyUntil_ > now ? busyUntil_ - now : 0;
}

void HostPrinter::SetPaperOut(bool out) {
  paperOut_.store(out);
  UpdateHold();
}

void HostPrinter::SetError(bool on) {
  errorSwitch_.store(on);
  // Switching the printer back on line is also how a user says the host side (a full
  // disk) has been seen to: what the sink holds is tried again.
  if (!on && sink_) sink_->Retry();
  UpdateHold();
}

void HostPrinter::UpdateHold() {
  if (sink_) sink_->SetHeld(paperOut_.load() || errorSwitch_.load());
}

}  // namespace pc
