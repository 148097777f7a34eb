// The machine's printer from power-on to power-off, and the user's switches as key-script
// commands (the terminal front-end offers them as keys through the same commands).
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "virtualpc/devices/printer_backend.h"
#include "virtualpc/panel/device_messages.h"
#include "virtualpc/panel/script_commands.h"

namespace pc {

// Programs link the host's front-end library, which has these; device tests that link the
// device models alone do not, and the printer then simply has no commands or messages.
[[gnu::weak]] void DeviceMessage(const std::string& text);
[[gnu::weak]] void RegisterScriptCommand(const char* name, ScriptCommand action);

namespace {

void Message(const std::string& text) {
  if (DeviceMessage) DeviceMessage(text);
}

void Register(const char* name, ScriptCommand action) {
  if (RegisterScriptCommand) RegisterScriptCommand(name, action);
}

std::unique_ptr<HostPrinterBackend> thePrinter;
std::string theTarget;

void ReportRefusal(const std::string& reason) {
  Message("printer: '" + theTarget + "' failed: " + reason +
          "; the printer shows an I/O error and keeps every byte not printed until <printer-ok>");
}

void PaperOut() { Printer().SetPaperOut(true); }
void PaperIn() { Printer().SetPaperOut(false); }
void PrinterError() { Printer().SetError(true); }
void PrinterOk() { Printer().SetError(false); }

}  // namespace

bool StartPrinter(const MachineConfig& config, std::string& error) {
  Register("paper-out", PaperOut);
  Register("paper-in", PaperIn);
  Register("printer-error", PrinterError);
  Register("printer-ok", PrinterOk);

  PrinterSpec spec;
  if (!ParsePrinterSpec(config.printer, spec, error)) return false;
  Printer().SetBackend(nullptr);
  thePrinter.reset();
  Printer().SetPaperOut(spec.paperOut);
  Printer().SetError(spec.ioError);
  if (spec.kind == PrinterSpec::Kind::None) return true;
  std::unique_ptr<HostOutput> output = OpenHostOutput(spec, error);
  if (!output) return false;
  theTarget = spec.target;
  thePrinter = std::make_unique<HostPrinterBackend>(
      spec, std::make_unique<PrinterSink>(std::move(output), ReportRefusal));
  Printer().SetBackend(thePrinter.get());
  return true;
}

void PrinterPowerOn(const MachineConfig& config) {
  std::string error;
  if (StartPrinter(config, error)) return;
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, error.c_str());
  std::exit(2);
}

void PrinterPowerOff() {
  Printer().SetBackend(nullptr);
  if (!thePrinter) return;
  PrinterSink& sink = thePrinter->Sink();
  std::string ending;
  std::size_t left = sink.Stop(&ending);
  std::string why = sink.Failed() ? sink.FailureReason() : ending.empty() ? "no paper or off line" : ending;
  if (left)
    Message("printer: " + std::to_string(left) + (left == 1 ? " byte was" : " bytes were") +
            " not printed to '" + theTarget + "' (" + why + ")");
  if (!ending.empty() && (left == 0 || why != ending))
    Message("printer: the command '" + theTarget + "': " + ending);
  thePrinter.reset();
}

}  // namespace pc
