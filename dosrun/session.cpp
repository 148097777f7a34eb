#include "dosrun/session.h"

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

#include "dosrun/emulator.h"
#include "dosrun/places.h"
#include "dosrun/resident/protocol.h"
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
// After the report, the emulator has only its batch's end left; one that does not get
// there (its own command interpreter left running as a child of a program that ended) is
// ended.
constexpr auto QuitGrace = std::chrono::seconds(3);
constexpr std::size_t ShownLines = 5;

volatile std::sig_atomic_t stopSignal = 0;

void OnStopSignal(int signal) { stopSignal = signal; }

const char* EmulatorName(EmulatorKind kind) { return kind == EmulatorKind::DosboxX ? "DOSBox-X" : "DOSBox"; }

class Session {
 public:
  explicit Session(const RunRequest& request) : request_(request), name_(EmulatorName(request.emulator)) {}
  ~Session() { Cleanup(); }

  int Run() {
    if (!MakeFolder()) return RunFailed;
    emulator_ = request_.emulator == EmulatorKind::DosboxX ? MakeDosboxX(request_, run_) : MakeDosbox(request_, run_);
    started_ = Clock::now();
    if (!emulator_->Start()) return RunFailed;
    SplitScript();
    return Finish();
  }

 private:
  bool Fail(const std::string& message) {
    failed_ = true;
    return Complain(message);
  }

  // C: holds the program alone; the runner's drive its resident part and the files it
  // writes.
  bool MakeFolder() {
    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    if (error) return Fail("no folder for temporary files (TMPDIR): " + error.message());
    std::string pattern = (temporary / "oxbow-dos.XXXXXX").string();
    if (!mkdtemp(pattern.data())) return Fail("cannot make a folder for the run in " + temporary.string());
    run_.folder = pattern;
    run_.drive = run_.folder / "drives" / "c";
    run_.runner = run_.folder / "drives" / "y";
    fs::create_directories(run_.drive, error);
    if (!error) fs::copy_file(request_.executable, run_.drive / request_.dosName, error);
    if (error) return Fail("cannot copy " + request_.executable + ": " + error.message());
    fs::create_directories(run_.runner, error);
    if (!error) fs::copy_file(request_.resident, run_.runner / protocol::ResidentFile, error);
    if (error) return Fail("cannot copy the runner's resident part " + request_.resident + ": " + error.message());
    return true;
  }

  fs::path RunnerFile(const std::string& name) const { return run_.runner / name; }
  bool Signalled(const char* name) const { return fs::exists(RunnerFile(name)); }

  // Waits and dumps need nothing of the program: the script's part before its first key
  // runs from the program's start. Keys wait for the program's first keyboard read, so that
  // none reaches the emulator's prompt or a program not yet there to take it.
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
    if (nextPart_ > 1 || emulator_->Typing()) return true;
    while (nextPart_ <= 1 && scriptParts_[nextPart_].empty()) ++nextPart_;
    if (nextPart_ > 1) return true;
    if (!Signalled(nextPart_ == 0 ? protocol::RunFile : protocol::KeysFile)) return true;
    if (!emulator_->Type(scriptParts_[nextPart_])) {
      failed_ = true;
      return false;
    }
    ++nextPart_;
    return true;
  }

  // --timeout counts the program's own time: from the moment DOS is asked to run it, or
  // from the emulator's start while it has not come that far, so that a slow start of the
  // emulator on a busy machine takes none of it.
  bool TimedOut() {
    if (!programStarted_ && Signalled(protocol::RunFile)) {
      programStarted_ = true;
      started_ = Clock::now();
    }
    return request_.timeoutSeconds > 0 &&
           Clock::now() - started_ >= std::chrono::duration<double>(request_.timeoutSeconds);
  }

  // The report is whole once it has its final name; the emulator's own end follows at once,
  // or (when it cannot get back to its batch) is brought about after a grace.
  bool Reported() {
    if (reportSeen_) return true;
    if (!ParseExitReport(ReadWholeFile(RunnerFile(protocol::ReportFile)))) return false;
    reportSeen_ = true;
    reported_ = Clock::now();
    return true;
  }

  bool Over() {
    if (emulator_->Ended()) return true;
    if (!Reported() || Clock::now() - reported_ < QuitGrace) return false;
    emulator_->Stop();
    return true;
  }

  int Finish() {
    auto limit = Clock::now() + StartLimit;
    while (!Over()) {
      if (stopSignal) {
        std::cerr << Here().command << ": stopped by signal " << int(stopSignal) << "\n";
        return 128 + int(stopSignal);
      }
      // A program that has reported has ended: only the emulator is left to go.
      if (!Reported() && TimedOut()) return EndAfterTimeout();
      if (!programStarted_ && Clock::now() > limit) {
        Fail(name_ + " did not start " + request_.dosName + " within 30 seconds; " + emulator_->Log());
        return RunFailed;
      }
      if (!TypeScript()) return RunFailed;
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
    while (!emulator_->Ended() && !Reported() && Clock::now() < limit) std::this_thread::sleep_for(PollStep);
    std::optional<ExitReport> report = ParseExitReport(ReadWholeFile(RunnerFile(protocol::ReportFile)));
    if (report && report->ran) {
      std::cerr << Here().command << ": " << request_.dosName << " ended on the Ctrl-Break with exit code " << report->exitCode
                << "\n";
      if (!request_.screenDump.empty()) WriteDumps();
      ReportVectors();
    } else {
      std::cerr << Here().command << ": " << request_.dosName << " did not end on the Ctrl-Break and was stopped with "
                << name_ << "\n";
    }
    return TimeoutExit;
  }

  int Collect() {
    std::optional<ExitReport> report = ParseExitReport(ReadWholeFile(RunnerFile(protocol::ReportFile)));
    if (!report) {
      Fail(name_ + " ended before " + request_.dosName + " did (the runner's resident part reported no end); " +
           emulator_->Log());
      return RunFailed;
    }
    if (!report->ran) {
      Fail("DOS could not run " + request_.dosName + ": " + DescribeDosError(report->notRunError));
      return RunFailed;
    }
    if (!request_.screenDump.empty()) WriteDumps();
    ReportVectors();
    const std::string& command = Here().command;
    if (nextPart_ <= 1 && !scriptParts_[1].empty())
      std::cerr << command << ": " << request_.dosName << " ended without reading the keyboard: the script's keys were "
                << "not typed\n";
    if (report->ending == "break") std::cerr << command << ": DOS ended " << request_.dosName << " on Ctrl-Break\n";
    if (report->ending == "critical") std::cerr << command << ": DOS ended " << request_.dosName << " on a critical error\n";
    if (report->ending == "resident")
      std::cerr << command << ": " << request_.dosName << " ended staying resident: its memory stays taken\n";
    if (report->exitCode != 0 && request_.screenDump.empty() && !request_.window) ShowLastLines(report->exitCode);
    if (report->missedDumps > 0)
      std::cerr << command << ": " << report->missedDumps << " <dump> screens were not kept: DOS had no memory for them\n";
    if (!report->screensWritten) std::cerr << command << ": the program could not write all its screens to the run's folder\n";
    return report->exitCode;
  }

  // A program that leaves DOS a vector other than it found it leaves DOS calling into
  // memory it gave back (or a hook the next program does not expect): said on every run.
  void ReportVectors() {
    std::optional<std::vector<VectorChange>> changes = ChangedVectors(ReadWholeFile(RunnerFile(protocol::VectorsFile)));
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
    std::optional<std::string> dump = DumpFromRawScreen(ReadWholeFile(RunnerFile(protocol::FinalScreenFile)));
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
  std::string name_;
  RunFolder run_;
  std::unique_ptr<Emulator> emulator_;
  std::vector<hosttools::ScriptAction> scriptParts_[2];
  int nextPart_ = 0;
  bool failed_ = false, programStarted_ = false, reportSeen_ = false;
  Clock::time_point started_ = Clock::now(), reported_;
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

std::string DosCommand(const RunRequest& request) {
  std::string command = request.dosName;
  for (const std::string& arg : request.dosArguments) command += " " + arg;
  return command;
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
