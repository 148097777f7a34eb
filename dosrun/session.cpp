#include "dosrun/session.h"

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

#include "dosrun/emulator.h"
#include "dosrun/places.h"
#include "dosrun/results.h"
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

const char* EmulatorName(EmulatorKind kind) { return kind == EmulatorKind::DosboxX ? "DOSBox-X" : "DOSBox"; }

class Session {
 public:
  explicit Session(const RunRequest& request) : request_(request) {}
  ~Session() { Cleanup(); }

  int Run() {
    if (!MakeFolder()) return RunFailed;
    emulator_ = request_.emulator == EmulatorKind::DosboxX ? MakeDosboxX(request_, run_) : MakeDosbox(request_, run_);
    started_ = Clock::now();
    if (!emulator_->Start()) return RunFailed;
    if (!request_.actions.empty() && !StartKeys() && failed_) return RunFailed;
    return Finish();
  }

 private:
  bool Fail(const std::string& message) {
    failed_ = true;
    return Complain(message);
  }

  bool MakeFolder() {
    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    if (error) return Fail("no folder for temporary files (TMPDIR): " + error.message());
    std::string pattern = (temporary / "oxbow-dos.XXXXXX").string();
    if (!mkdtemp(pattern.data())) return Fail("cannot make a folder for the run in " + temporary.string());
    run_.folder = pattern;
    run_.drive = run_.folder / "drives" / "c";
    fs::create_directories(run_.drive, error);
    if (!error) fs::copy_file(request_.executable, run_.drive / request_.dosName, error);
    if (error) return Fail("cannot copy " + request_.executable + ": " + error.message());
    return true;
  }

  // Keys wait until the program has hooked the keyboard (before that they would reach
  // the emulator's prompt, the trigger key included).
  bool StartKeys() {
    auto limit = Clock::now() + StartLimit;
    while (!fs::exists(run_.drive / "START.TXT")) {
      if (emulator_->Ended() || TimedOut() || stopSignal) return false;
      if (Clock::now() > limit) return Fail(request_.dosName + " did not start within 30 seconds");
      std::this_thread::sleep_for(PollStep);
    }
    if (!emulator_->StartKeys()) failed_ = true;
    return !failed_;
  }

  // --timeout counts the program's own time: from the moment its automation says it runs
  // (START.TXT), or from the emulator's start while it has not said so yet, so that a slow
  // start of the emulator on a busy machine takes none of it.
  bool TimedOut() {
    if (!programStarted_ && fs::exists(run_.drive / "START.TXT")) {
      programStarted_ = true;
      started_ = Clock::now();
    }
    return request_.timeoutSeconds > 0 &&
           Clock::now() - started_ >= std::chrono::duration<double>(request_.timeoutSeconds);
  }

  int Finish() {
    while (!emulator_->Ended()) {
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

  // Ctrl-Break asks the program to end through its exit procedures, as --timeout does for
  // the hosted programs, so that its screens are still written; a program that does not
  // end on it within a few seconds is stopped with the emulator, and its screens are lost.
  int EndAfterTimeout() {
    std::cerr << Here().command << ": timed out after " << request_.timeoutSeconds << " seconds (--timeout)\n";
    emulator_->SendBreak();
    auto limit = Clock::now() + BreakGrace;
    while (!emulator_->Ended() && Clock::now() < limit) std::this_thread::sleep_for(PollStep);
    if (emulator_->Ended() && !request_.screenDump.empty() && fs::exists(run_.drive / "EXIT.TXT")) WriteDumps();
    return TimeoutExit;
  }

  int Collect() {
    std::string text = ReadWholeFile(run_.drive / "EXIT.TXT");
    std::optional<ExitReport> report = ParseExitReport(text);
    if (!report) {
      Fail(request_.dosName + " ended without reporting its exit code (it did not end through its exit "
                              "procedures, or " + EmulatorName(request_.emulator) + " could not run it); " +
           emulator_->Log());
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
    std::optional<std::string> dump = DumpFromRawScreen(ReadWholeFile(run_.drive / "FINAL.SCR"));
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
      fs::path raw = run_.drive / ("SCREEN." + std::to_string(n));
      if (!fs::exists(raw)) break;
      WriteDump(raw, request_.screenDump + "." + std::to_string(n));
    }
    WriteDump(run_.drive / "FINAL.SCR", request_.screenDump);
  }

  void WriteDump(const fs::path& raw, const std::string& path) {
    std::optional<std::string> dump = DumpFromRawScreen(ReadWholeFile(raw));
    std::string error;
    if (!dump) {
      std::cerr << Here().command << ": " << raw.filename().string() << " is not a whole screen; " << path << " not written\n";
      return;
    }
    if (!hosttools::WriteWholeFile(path, *dump, &error)) std::cerr << Here().command << ": " << error << "\n";
  }

  // What the program printed is handed over however the run ended.
  void Cleanup() {
    if (emulator_) {
      emulator_->Stop();
      emulator_->DeliverDevices();
    }
    if (!run_.folder.empty() && !std::getenv("OXBOW_DOS_KEEP")) {
      std::error_code ignored;
      fs::remove_all(run_.folder, ignored);
    }
  }

  const RunRequest& request_;
  RunFolder run_;
  std::unique_ptr<Emulator> emulator_;
  bool failed_ = false, programStarted_ = false;
  Clock::time_point started_ = Clock::now();
};

}  // namespace

bool Complain(const std::string& message) {
  std::cerr << Here().command << ": " << message << "\n";
  return false;
}

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

unsigned DumpCount(const RunRequest& request) {
  unsigned dumps = 0;
  for (const hosttools::ScriptAction& action : request.actions)
    if (action.kind == hosttools::ScriptAction::Kind::Dump) ++dumps;
  return dumps;
}

bool StopRequested() { return stopSignal != 0; }

int RunInEmulator(const RunRequest& request) { return Session(request).Run(); }

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace dosrun
