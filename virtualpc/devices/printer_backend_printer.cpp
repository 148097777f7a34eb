// The printer behind the port: its speed, its buffer and the hold while it cannot print.
#include <chrono>

#include "virtualpc/devices/printer_backend.h"

namespace pc {

std::uint64_t SteadyMicroseconds() {
  return std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
}

HostPrinterBackend::HostPrinterBackend(const PrinterSpec& spec, std::unique_ptr<PrinterSink> sink,
                                       PrinterClock clock)
    : sink_(std::move(sink)), clock_(clock), microsPerChar_(spec.cps ? 1000000u / spec.cps : 0) {}

bool HostPrinterBackend::Busy() { return PacingWait() > 0 || sink_->Full(); }

bool HostPrinterBackend::Write(Byte c) {
  if (writing_.test_and_set()) return false;
  bool taken = !Busy() && sink_->Put(c);
  if (taken && microsPerChar_) busyUntil_ = clock_() + microsPerChar_;
  writing_.clear();
  return taken;
}

void HostPrinterBackend::Initialise() { busyUntil_ = 0; }

std::uint64_t HostPrinterBackend::PacingWait() const {
  if (!busyUntil_) return 0;
  std::uint64_t now = clock_();
  return busyUntil_ > now ? busyUntil_ - now : 0;
}

void HostPrinterBackend::SwitchesChanged(bool paperOut, bool error) {
  // Switching the printer back on line is also how a user says the host side (a full
  // disk) has been seen to: what the sink holds is tried again.
  if (!error) sink_->Retry();
  sink_->SetHeld(paperOut || error);
}

}  // namespace pc
