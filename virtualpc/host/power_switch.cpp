// The power switch: the machine's pieces in order, and off again in reverse.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "virtualpc/cpu/power.h"
#include "virtualpc/devices/interrupt_hardware.h"
#include "virtualpc/devices/keyboard.h"
#include "virtualpc/devices/screen.h"
#include "virtualpc/host/host_context.h"
#include "virtualpc/host/host_thread.h"
#include "virtualpc/host/job_control.h"
#include "virtualpc/host/key_player.h"
#include "virtualpc/host/power_switch.h"
#include "virtualpc/host/message_sinks.h"
#include "virtualpc/host/options.h"
#include "virtualpc/host/known_commands.h"
#include "hosttools/screen_dump.h"
#include "virtualpc/host/terminal.h"

#include <stdexcept>

#include "virtualpc/devices/printer_backend.h"
#include "virtualpc/devices/uart.h"

#if defined(__SANITIZE_THREAD__)
// An interrupt's handler may switch tasks, and a halt leaves the host signal's handler
// into the exit chain, so the thread sanitizer takes all that follows for code inside a
// signal handler and reports every allocation there. The rules of interrupt level are
// kept by the platform's own deferral of interrupts that arrive in host code instead.
extern "C" const char* __tsan_default_options() { return "report_signal_unsafe=0"; }
#endif

namespace pc {

using namespace hosttools;

// The BIOS (with the devices behind it) and DOS, from their own libraries.
void BiosPowerOn();
void DosPowerOn(Word version);

namespace {

constexpr int TimeoutExitCode = 124;
constexpr int UsageExitCode = 2;

MachineConfig machineConfig;
bool poweredOn = false;
std::atomic<std::thread::id> cpuThread{};
std::vector<ScriptAction> keyScript;
HostThread player;
HostThread timeoutThread;
std::atomic<unsigned> dumpsWritten{0};
char timeoutMessage[160];

void DevicesPowerOff();

[[noreturn]] void RefuseToStart(const std::string& why) {
  WriteToStandardError(std::string(ProgramName()) + ": " + why);
  std::exit(UsageExitCode);
}

void ReportFailure(const std::string& why) { DeviceMessage(std::string(ProgramName()) + ": " + why); }

// The script's view of the machine: the keyboard controller's thread-safe entry points,
// the screen's snapshot, the device commands.
class MachineKeys : public KeyPlayerHost {
 public:
  explicit MachineKeys(std::stop_token stop) : stop_(stop) {}
  void Press(Byte code) override { PressScanCode(code); }
  bool KeyboardReady() override { return pc::KeyboardReady(); }
  bool Sleep(unsigned ms) override { return SleepUnlessStopped(stop_, std::chrono::milliseconds(ms)); }
  void Dump() override {
    if (stop_.stop_requested()) return;
    ScreenSnapshot screen;
    SnapshotScreen(screen);
    std::string path = machineConfig.screenDump + "." + std::to_string(++dumpsWritten);
    if (std::string error; !hosttools::WriteScreenDump(path, screen.chars, &error)) ReportFailure(error);
  }
  void Command(const std::string& name) override {
    if (stop_.stop_requested()) return;
    if (ScriptCommand action = FindScriptCommand(name)) {
      action();
    } else {
      ReportFailure("key script: no device of this machine offers <" + name + ">; skipped");
    }
  }

 private:
  std::stop_token stop_;
};

void StartKeyScript() {
  keyScript = ParseKeyScript(machineConfig.keys, IsKnownScriptCommand).actions;
  if (keyScript.empty()) return;
  player.Start([](std::stop_token stop) {
    MachineKeys keys(stop);
    PlayKeyScript(keyScript, machineConfig.keyIntervalMs, keys);
  });
}

void StartTimeout() {
  if (machineConfig.timeoutSeconds <= 0) return;
  // The halt writes the message as it is, so it carries its own line end.
  std::snprintf(timeoutMessage, sizeof timeoutMessage, "%s: timed out after %g seconds (--timeout)\n",
                ProgramName(), machineConfig.timeoutSeconds);
  auto duration = std::chrono::milliseconds(static_cast<long long>(machineConfig.timeoutSeconds * 1000 + 0.5));
  timeoutThread.Start([duration](std::stop_token stop) {
    if (SleepUnlessStopped(stop, duration)) RequestHalt(TimeoutExitCode, timeoutMessage);
  });
}

// The host sides of the serial ports and the printer, as the options name them.
void DevicesPowerOn() {
  try {
    SerialPowerOn(machineConfig);
  } catch (const std::runtime_error& error) {
    CpuPowerOff();
    RefuseToStart(error.what());
  }
  if (std::string error; !StartPrinter(machineConfig, error)) {
    DevicesPowerOff();
    CpuPowerOff();
    RefuseToStart("--printer: " + error);
  }
}

void DevicesPowerOff() {
  PrinterPowerOff();
  SerialPowerOff();
}

void WriteFinalDump() {
  if (machineConfig.screenDump.empty()) return;
  ScreenSnapshot screen;
  SnapshotScreen(screen);
  if (std::string error; !hosttools::WriteScreenDump(machineConfig.screenDump, screen.chars, &error))
    WriteToStandardError(std::string(ProgramName()) + ": " + error);
}

}  // namespace

void SetCpuThread(bool on) { cpuThread = on ? std::this_thread::get_id() : std::thread::id(); }
bool OnCpuThread() { return cpuThread.load() == std::this_thread::get_id(); }

CpuThreadSection::CpuThreadSection() {
  if (!OnCpuThread()) return;
  flags_ = SaveFlags();
  DisableInterrupts();
  held_ = true;
}

CpuThreadSection::~CpuThreadSection() {
  if (held_) RestoreFlags(flags_);
}

void PowerOn(const MachineConfig& config) {
  if (poweredOn) return;
  machineConfig = config;
  dumpsWritten = 0;
  std::string error;
  // A configuration that did not come through the options is checked as strictly.
  if (std::string why = CheckKeyScript(machineConfig); !why.empty()) RefuseToStart(why);
  // Unwritable output files are found now rather than after the whole run.
  if (!machineConfig.screenDump.empty() && !WriteWholeFile(machineConfig.screenDump, "", &error)) RefuseToStart(error);
  if (!machineConfig.transcript.empty() && !OpenTranscript(machineConfig.transcript, &error)) RefuseToStart(error);

  InstallMessageSinks();
  SetCpuThread(true);
  ConnectInterruptHardware();
  CpuPowerOn(machineConfig.deterministicTimer);
  // Held until the program starts (rt::RunProgram): a halt asked for meanwhile (a signal
  // at start-up) is taken there, with the machine whole, not in the middle of its start.
  DisableInterrupts();
  BiosPowerOn();
  DosPowerOn(machineConfig.dosVersion);
  DevicesPowerOn();
  poweredOn = true;
  NoteJobSignals();
  if (machineConfig.display == Display::Terminal && !StartTerminalFrontEnd(&error)) {
    DevicesPowerOff();
    CpuPowerOff();
    RefuseToStart(error);
  }
  ShowEarlyDeviceMessages();
  StartJobControl();
  StartKeyScript();
  StartTimeout();
}

void PowerOff() {
  if (!poweredOn) return;
  poweredOn = false;
  // The program has ended: what is left of the script is dropped, and no dump follows.
  player.Stop();
  timeoutThread.Stop();
  StopJobControl();
  StopTerminalFrontEnd();
  // After the front-end: what the devices say about their end reaches standard error.
  DevicesPowerOff();
  WriteFinalDump();
  if (std::string error; !CloseTranscript(&error)) WriteToStandardError(std::string(ProgramName()) + ": " + error);
  CpuPowerOff();
  SetCpuThread(false);
}

const MachineConfig& Config() { return machineConfig; }

// Without a display, a program that fails at start-up ("Not enough memory ...", or "Error
// in initialization!" and exit code 0) would end in silence: its messages went to a screen
// nobody sees. So the last lines of that screen follow on standard error, unless a dump
// or transcript already keeps them.
void ReportHeadlessEnd(int exitCode) {
  if (machineConfig.display != Display::None) return;
  if (exitCode == 0 && !machineConfig.reportEnd) return;
  if (!machineConfig.screenDump.empty() || !machineConfig.transcript.empty()) return;
  ScreenSnapshot screen;
  SnapshotScreen(screen);
  std::string text = hosttools::FormatScreenDump(screen.chars);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) lines.push_back(line);
    start = end == std::string::npos ? text.size() : end + 1;
  }
  constexpr std::size_t Shown = 4;
  if (lines.empty()) return;
  WriteToStandardError(std::string(ProgramName()) + ": ended with exit code " + std::to_string(exitCode) +
                       "; the screen's last lines:");
  for (std::size_t i = lines.size() > Shown ? lines.size() - Shown : 0; i < lines.size(); ++i)
    WriteToStandardError("  " + lines[i]);
}

}  // namespace pc
