#include "dosrun/session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "dosrun/children.h"
#include "dosrun/places.h"
#include "dosrun/relay.h"
#include "dosrun/results.h"
#include "dosrun/x_keys.h"
#include "hosttools/screen_dump.h"

namespace dosrun {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int RunFailed = 1;
constexpr auto PollStep = std::chrono::milliseconds(20);
constexpr auto StartLimit = std::chrono::seconds(30);
constexpr auto BreakGrace = std::chrono::seconds(5);
constexpr std::size_t ShownLines = 5;

volatile std::sig_atomic_t stopSignal = 0;

void OnStopSignal(int signal) { stopSignal = signal; }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Session {
 public:
  explicit Session(const RunRequest& request) : request_(request) {}
  ~Session() { Cleanup(); }

  int Run() {
    if (!MakeFolder() || !StartRelays() || !StartDisplay() || !StartDosbox()) return RunFailed;
    if (!request_.actions.empty() && !StartKeys() && failed_) return RunFailed;
    return Finish();
  }

 private:
  bool Fail(const std::string& message) {
    std::cerr << Here().command << ": " << message << "\n";
    failed_ = true;
    return false;
  }

  bool MakeFolder() {
    std::string pattern = (fs::temp_directory_path() / "oxbow-dos.XXXXXX").string();
    if (!mkdtemp(pattern.data())) return Fail("cannot make a folder for the run in " + fs::temp_directory_path().string());
    folder_ = pattern;
    drive_ = folder_ / "c";
    std::error_code error;
    fs::create_directory(drive_, error);
    if (!error) fs::copy_file(request_.executable, drive_ / request_.dosName, error);
    if (error) return Fail("cannot copy " + request_.executable + ": " + error.message());
    return true;
  }

  bool StartRelays() {
    for (int i = 0; i < 2; ++i) {
      serialValues_[i] = DosboxSerialValue(request_.serial[i], 0);
      if (request_.serial[i].kind == SerialSpec::Kind::None) continue;
      relays_[i] = std::make_unique<SerialRelay>();
      if (std::string why = relays_[i]->Start(request_.serial[i], "COM" + std::to_string(i + 1)); !why.empty())
        return Fail(why);
      serialValues_[i] = DosboxSerialValue(request_.serial[i], relays_[i]->DosboxPort());
    }
    return true;
  }

  // A private X server per headless run, so that parallel runs never share a keyboard focus.
  bool StartDisplay() {
    if (request_.window) {
      const char* display = std::getenv("DISPLAY");
      display_ = display ? display : "";
      return true;
    }
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return Fail("cannot start Xvfb: no pipe");
    SpawnOptions options;
    options.keepFd = ready[1];
    options.stdoutFd = options.stderrFd = open((folder_ / "xvfb.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    std::string error;
    xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp",
                   "-noreset"},
                  options, &error);
    close(ready[1]);
    if (options.stdoutFd >= 0) close(options.stdoutFd);
    std::string number = xvfb_ > 0 ? ReadLine(ready[0], std::chrono::seconds(20)) : "";
    close(ready[0]);
    if (xvfb_ <= 0) return Fail(error);
    if (number.empty()) return Fail("Xvfb did not start: " + ReadFile(folder_ / "xvfb.log"));
    display_ = ":" + number;
    return true;
  }

  static std::string ReadLine(int fd, std::chrono::seconds limit) {
    std::string line;
    auto end = Clock::now() + limit;
    while (Clock::now() < end && !stopSignal) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(fd, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return {};
  }

  // SDL's lock keys as plain keys (a press and a release each); a headless run keeps
  // DOSBox's files in its own folder, while a window on the user's display keeps HOME, where
  // the X server's authority file is looked for.
  std::vector<std::string> Environment() const {
    std::vector<std::string> variables = {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy", "SDL_DISABLE_LOCK_KEYS=1"};
    if (!request_.window) variables.push_back("HOME=" + folder_.string());
    return variables;
  }

  bool StartDosbox() {
    DosboxRun run;
    run.folder = drive_.string();
    run.command = request_.dosName;
    for (const std::string& arg : request_.dosArguments) run.command += " " + arg;
    run.dumps = 0;
    for (const hosttools::ScriptAction& action : request_.actions)
      if (action.kind == hosttools::ScriptAction::Kind::Dump) ++run.dumps;
    run.serial[0] = serialValues_[0];
    run.serial[1] = serialValues_[1];
    run.cycles = request_.cycles;
    run.mapperFile = (folder_ / "mapper.map").string();
    std::string config = (folder_ / "dosbox.conf").string(), error;
    if (!hosttools::WriteWholeFile(config, DosboxConfig(run), &error)) return Fail(error);
    SpawnOptions options;
    options.environment = Environment();
    options.stdoutFd = options.stderrFd = open((folder_ / "dosbox.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    dosbox_ = Spawn({"dosbox", "-conf", config}, options, &error);
    if (options.stdoutFd >= 0) close(options.stdoutFd);
    started_ = Clock::now();
    if (dosbox_ <= 0) return Fail(error);
    return true;
  }

  // Keys wait until the program has hooked the keyboard (before that they would reach
  // DOSBox's prompt, the trigger key included).
  bool StartKeys() {
    auto limit = Clock::now() + StartLimit;
    while (!fs::exists(drive_ / "START.TXT")) {
      if (DosboxEnded() || TimedOut() || stopSignal) return false;
      if (Clock::now() > limit) return Fail(request_.dosName + " did not start within 30 seconds");
      std::this_thread::sleep_for(PollStep);
    }
    std::string window = FindWindow();
    if (window.empty()) return false;
    std::string error;
    std::vector<std::string> args = {"xdotool"};
    std::vector<std::string> script = XdotoolArguments(request_.actions, window, request_.keyIntervalMs, &error);
    if (!error.empty()) return Fail("--keys: key script " + error);
    args.insert(args.end(), script.begin(), script.end());
    SpawnOptions options;
    options.environment = Environment();
    xdotool_ = Spawn(args, options, &error);
    if (xdotool_ <= 0) return Fail(error);
    return true;
  }

  std::string FindWindow() {
    SpawnOptions options;
    options.environment = Environment();
    while (!DosboxEnded() && !TimedOut() && !stopSignal) {
      std::optional<std::string> found = Capture({"xdotool", "search", "--pid", std::to_string(dosbox_)}, options);
      if (found && !found->empty()) return found->substr(0, found->find('\n'));
      std::this_thread::sleep_for(PollStep);
    }
    return {};
  }

  bool DosboxEnded() {
    if (dosboxEnded_) return true;
    if (Reaped(dosbox_)) dosboxEnded_ = true;
    return dosboxEnded_;
  }

  // --timeout counts the program's own time: from the moment its automation says it runs
  // (START.TXT), or from DOSBox's start while it has not said so yet, so that a slow start
  // of the emulator on a busy machine takes none of it.
  bool TimedOut() {
    if (!programStarted_ && fs::exists(drive_ / "START.TXT")) {
      programStarted_ = true;
      started_ = Clock::now();
    }
    return request_.timeoutSeconds > 0 &&
           Clock::now() - started_ >= std::chrono::duration<double>(request_.timeoutSeconds);
  }

  int Finish() {
    while (!DosboxEnded()) {
      if (stopSignal) {
        std::cerr << Here().command << ": stopped by signal " << int(stopSignal) << "\n";
        return 128 + int(stopSignal);
      }
      if (TimedOut()) return EndAfterTimeout();
      std::this_thread::sleep_for(PollStep);
    }
    if (failed_) return RunFailed;
    return Collect();
  }

  // Ctrl-Break (Ctrl with the trigger key, which the automation turns into a PC's
  // Ctrl-Break) asks the program to end through its exit procedures, as --timeout does for
  // the hosted programs, so that its screens are still written; a program that does not
  // end on it within a few seconds is stopped with DOSBox, and its screens are lost.
  int EndAfterTimeout() {
    std::cerr << Here().command << ": timed out after " << request_.timeoutSeconds << " seconds (--timeout)\n";
    if (xdotool_ > 0) EndChild(xdotool_);
    xdotool_ = -1;
    SpawnOptions options;
    options.environment = Environment();
    std::optional<std::string> window = Capture({"xdotool", "search", "--pid", std::to_string(dosbox_)}, options);
    if (window && !window->empty()) {
      std::string id = window->substr(0, window->find('\n'));
      std::string trigger = std::to_string(TriggerKeycode);
      Capture({"xdotool", "windowfocus", "--sync", id, "keydown", "Control_L", "keydown", trigger, "keyup", trigger,
               "keyup", "Control_L"},
              options);
      auto limit = Clock::now() + BreakGrace;
      while (!DosboxEnded() && Clock::now() < limit) std::this_thread::sleep_for(PollStep);
    }
    if (DosboxEnded() && !request_.screenDump.empty() && fs::exists(drive_ / "EXIT.TXT")) WriteDumps();
    return TimeoutExit;
  }

  int Collect() {
    std::string text = ReadFile(drive_ / "EXIT.TXT");
    std::optional<ExitReport> report = ParseExitReport(text);
    if (!report) {
      Fail(request_.dosName + " ended without reporting its exit code (it did not end through its exit "
                              "procedures, or DOSBox could not run it); DOSBox said:\n" +
           ReadFile(folder_ / "dosbox.log"));
      return RunFailed;
    }
    if (!request_.screenDump.empty()) WriteDumps();
    if (report->exitCode != 0 && request_.screenDump.empty() && !request_.window) ShowLastLines(report->exitCode);
    if (report->missedDumps > 0)
      std::cerr << Here().command << ": " << report->missedDumps << " <dump> screens were not kept: DOS had no memory for them\n";
    if (!report->screensWritten) std::cerr << Here().command << ": the program could not write all its screens to the run's folder\n";
    return report->exitCode;
  }

  // A headless run that fails and keeps no dump shows the end of its screen, as the hosted
  // programs do, so that the failure can be read from the log alone.
  void ShowLastLines(int exitCode) {
    std::optional<std::string> dump = DumpFromRawScreen(ReadFile(drive_ / "FINAL.SCR"));
    if (!dump) return;
    std::vector<std::string> lines;
    std::istringstream in(*dump);
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.empty()) return;
    std::size_t first = lines.size() > ShownLines ? lines.size() - ShownLines : 0;
    std::cerr << Here().command << ": " << request_.dosName << " ended with exit code " << exitCode << "; its screen ended:\n";
    for (std::size_t i = first; i < lines.size(); ++i) std::cerr << "  " << lines[i] << "\n";
  }

  void WriteDumps() {
    for (int n = 1;; ++n) {
      fs::path raw = drive_ / ("SCREEN." + std::to_string(n));
      if (!fs::exists(raw)) break;
      WriteDump(raw, request_.screenDump + "." + std::to_string(n));
    }
    WriteDump(drive_ / "FINAL.SCR", request_.screenDump);
  }

  void WriteDump(const fs::path& raw, const std::string& path) {
    std::optional<std::string> dump = DumpFromRawScreen(ReadFile(raw));
    std::string error;
    if (!dump) {
      std::cerr << Here().command << ": " << raw.filename().string() << " is not a whole screen; " << path << " not written\n";
      return;
    }
    if (!hosttools::WriteWholeFile(path, *dump, &error)) std::cerr << Here().command << ": " << error << "\n";
  }

  void Cleanup() {
    if (xdotool_ > 0) EndChild(xdotool_);
    if (dosbox_ > 0 && !dosboxEnded_) EndChild(dosbox_);
    if (xvfb_ > 0) EndChild(xvfb_);
    for (auto& relay : relays_)
      if (relay) relay->Stop();
    if (!folder_.empty() && !std::getenv("OXBOW_DOS_KEEP")) {
      std::error_code ignored;
      fs::remove_all(folder_, ignored);
    }
  }

  const RunRequest& request_;
  fs::path folder_, drive_;
  std::string display_;
  std::string serialValues_[2];
  std::unique_ptr<SerialRelay> relays_[2];
  pid_t xvfb_ = -1, dosbox_ = -1, xdotool_ = -1;
  bool dosboxEnded_ = false, failed_ = false, programStarted_ = false;
  Clock::time_point started_ = Clock::now();
};

}  // namespace

int RunInDosbox(const RunRequest& request) { return Session(request).Run(); }

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace dosrun
