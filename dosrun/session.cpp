#include "dosrun/session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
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
#include "dosrun/resident/protocol.h"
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
// After the report, DOSBox has only its batch's EXIT left; one that does not get there (its
// own command interpreter left running as a child of a program that ended) is ended.
constexpr auto QuitGrace = std::chrono::seconds(3);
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
    SplitScript();
    return Finish();
  }

 private:
  bool Fail(const std::string& message) {
    std::cerr << Here().command << ": " << message << "\n";
    failed_ = true;
    return false;
  }

  // C: holds the program alone; the runner's drive its resident part and the files it
  // writes.
  bool MakeFolder() {
    std::string pattern = (fs::temp_directory_path() / "oxbow-dos.XXXXXX").string();
    if (!mkdtemp(pattern.data())) return Fail("cannot make a folder for the run in " + fs::temp_directory_path().string());
    folder_ = pattern;
    drive_ = folder_ / "c";
    runner_ = folder_ / "runner";
    std::error_code error;
    fs::create_directory(drive_, error);
    if (!error) fs::copy_file(request_.executable, drive_ / request_.dosName, error);
    if (error) return Fail("cannot copy " + request_.executable + ": " + error.message());
    fs::create_directory(runner_, error);
    if (!error) fs::copy_file(request_.resident, runner_ / protocol::ResidentFile, error);
    if (error) return Fail("cannot copy the runner's resident part " + request_.resident + ": " + error.message());
    return true;
  }

  fs::path RunnerFile(const std::string& name) const { return runner_ / name; }
  bool Signalled(const char* name) const { return fs::exists(RunnerFile(name)); }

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
    run.runnerFolder = runner_.string();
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

  // Waits and dumps need nothing of the program: the script's part before its first key
  // runs from the program's start. Keys wait for the program's first keyboard read, so that
  // none reaches DOSBox's prompt or a program not yet there to take it.
  void SplitScript() {
    auto firstKey = std::find_if(request_.actions.begin(), request_.actions.end(), [](const hosttools::ScriptAction& a) {
      return a.kind == hosttools::ScriptAction::Kind::Key;
    });
    scriptParts_[0].assign(request_.actions.begin(), firstKey);
    scriptParts_[1].assign(firstKey, request_.actions.end());
  }

  // The next part of the script, once its signal is there and the part before has been
  // typed; false when the run failed.
  bool TypeScript() {
    if (nextPart_ > 1 || (xdotool_ > 0 && !Reaped(xdotool_))) return true;
    xdotool_ = -1;
    while (nextPart_ <= 1 && scriptParts_[nextPart_].empty()) ++nextPart_;
    if (nextPart_ > 1) return true;
    if (!Signalled(nextPart_ == 0 ? protocol::RunFile : protocol::KeysFile)) return true;
    if (window_.empty()) window_ = FindWindow();
    if (window_.empty()) return !failed_;
    std::string error;
    std::vector<std::string> args = {"xdotool"};
    std::vector<std::string> script = XdotoolArguments(scriptParts_[nextPart_], window_, request_.keyIntervalMs, &error);
    if (!error.empty()) return Fail("--keys: key script " + error);
    args.insert(args.end(), script.begin(), script.end());
    SpawnOptions options;
    options.environment = Environment();
    xdotool_ = Spawn(args, options, &error);
    if (xdotool_ <= 0) return Fail(error);
    ++nextPart_;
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

  // --timeout counts the program's own time: from the moment DOS is asked to run it, or
  // from DOSBox's start while it has not come that far, so that a slow start of the
  // emulator on a busy machine takes none of it.
  bool TimedOut() {
    if (!programStarted_ && Signalled(protocol::RunFile)) {
      programStarted_ = true;
      started_ = Clock::now();
    }
    return request_.timeoutSeconds > 0 &&
           Clock::now() - started_ >= std::chrono::duration<double>(request_.timeoutSeconds);
  }

  // The report is whole once it has its final name; DOSBox's own end follows at once, or
  // (when it cannot get back to its batch) is brought about after a grace.
  bool Reported() {
    if (reportSeen_) return true;
    if (!ParseExitReport(ReadFile(RunnerFile(protocol::ReportFile)))) return false;
    reportSeen_ = true;
    reported_ = Clock::now();
    return true;
  }

  bool Over() {
    if (DosboxEnded()) return true;
    if (!Reported() || Clock::now() - reported_ < QuitGrace) return false;
    EndChild(dosbox_);
    dosboxEnded_ = true;
    return true;
  }

  int Finish() {
    auto limit = Clock::now() + StartLimit;
    while (!Over()) {
      if (stopSignal) {
        std::cerr << Here().command << ": stopped by signal " << int(stopSignal) << "\n";
        return 128 + int(stopSignal);
      }
      // A program that has reported has ended: only DOSBox is left to go.
      if (!Reported() && TimedOut()) return EndAfterTimeout();
      if (!programStarted_ && Clock::now() > limit) {
        Fail("DOSBox did not start " + request_.dosName + " within 30 seconds; DOSBox said:\n" +
             ReadFile(folder_ / "dosbox.log"));
        return RunFailed;
      }
      if (!TypeScript()) return RunFailed;
      std::this_thread::sleep_for(PollStep);
    }
    if (failed_) return RunFailed;
    return Collect();
  }

  // Ctrl-Break (Ctrl with the trigger key, which the resident part turns into a PC's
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
      while (!DosboxEnded() && !Reported() && Clock::now() < limit) std::this_thread::sleep_for(PollStep);
    }
    std::optional<ExitReport> report = ParseExitReport(ReadFile(RunnerFile(protocol::ReportFile)));
    if (report && report->ran) {
      std::cerr << Here().command << ": " << request_.dosName << " ended on the Ctrl-Break with exit code " << report->exitCode
                << "\n";
      if (!request_.screenDump.empty()) WriteDumps();
      ReportVectors();
    } else {
      std::cerr << Here().command << ": " << request_.dosName << " did not end on the Ctrl-Break and was stopped with DOSBox\n";
    }
    return TimeoutExit;
  }

  int Collect() {
    std::optional<ExitReport> report = ParseExitReport(ReadFile(RunnerFile(protocol::ReportFile)));
    if (!report) {
      Fail("DOSBox ended before " + request_.dosName + " did (the runner's resident part reported no end); "
           "DOSBox said:\n" + ReadFile(folder_ / "dosbox.log"));
      return RunFailed;
    }
    if (!report->ran) {
      Fail("DOS could not run " + request_.dosName + ": " + DescribeDosError(report->notRunError));
      return RunFailed;
    }
    if (!request_.screenDump.empty()) WriteDumps();
    ReportVectors();
    if (nextPart_ <= 1 && !scriptParts_[1].empty())
      std::cerr << Here().command << ": " << request_.dosName << " ended without reading the keyboard: the script's keys were "
                << "not typed\n";
    if (report->ending == "break") std::cerr << Here().command << ": DOS ended " << request_.dosName << " on Ctrl-Break\n";
    if (report->ending == "critical") std::cerr << Here().command << ": DOS ended " << request_.dosName << " on a critical error\n";
    if (report->ending == "resident")
      std::cerr << Here().command << ": " << request_.dosName << " ended staying resident: its memory stays taken\n";
    if (report->exitCode != 0 && request_.screenDump.empty() && !request_.window) ShowLastLines(report->exitCode);
    if (report->missedDumps > 0)
      std::cerr << Here().command << ": " << report->missedDumps << " <dump> screens were not kept: DOS had no memory for them\n";
    if (!report->screensWritten) std::cerr << Here().command << ": the program could not write all its screens to the run's folder\n";
    return report->exitCode;
  }

  // A program that leaves DOS a vector other than it found it leaves DOS calling into
  // memory it gave back (or a hook the next program does not expect): said on every run.
  void ReportVectors() {
    std::optional<std::vector<VectorChange>> changes = ChangedVectors(ReadFile(RunnerFile(protocol::VectorsFile)));
    if (!changes) {
      std::cerr << Here().command << ": the runner's resident part left no whole vector table\n";
      return;
    }
    if (changes->empty()) return;
    std::cerr << Here().command << ": " << request_.dosName << " left " << changes->size() << " interrupt vector"
              << (changes->size() == 1 ? "" : "s") << " other than it found them:";
    for (const VectorChange& change : *changes) std::cerr << " " << Describe(change) << ";";
    std::cerr << "\n";
  }

  // A headless run that fails and keeps no dump shows the end of its screen, as the hosted
  // programs do, so that the failure can be read from the log alone.
  void ShowLastLines(int exitCode) {
    std::optional<std::string> dump = DumpFromRawScreen(ReadFile(RunnerFile(protocol::FinalScreenFile)));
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
      fs::path raw = RunnerFile(protocol::ScreenFilePrefix + std::to_string(n));
      if (!fs::exists(raw)) break;
      WriteDump(raw, request_.screenDump + "." + std::to_string(n));
    }
    WriteDump(RunnerFile(protocol::FinalScreenFile), request_.screenDump);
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
  fs::path folder_, drive_, runner_;
  std::string display_, window_;
  std::vector<hosttools::ScriptAction> scriptParts_[2];
  int nextPart_ = 0;
  std::string serialValues_[2];
  std::unique_ptr<SerialRelay> relays_[2];
  pid_t xvfb_ = -1, dosbox_ = -1, xdotool_ = -1;
  bool dosboxEnded_ = false, failed_ = false, programStarted_ = false, reportSeen_ = false;
  Clock::time_point started_ = Clock::now(), reported_;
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
