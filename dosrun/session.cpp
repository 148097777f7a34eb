#include "dosrun/session.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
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
#include "dosrun/preflight.h"
#include "dosrun/resident/protocol.h"
#include "dosrun/results.h"
#include "dosrun/terminal_display.h"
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
constexpr std::size_t ShownLines = 4;
// The key script goes to the emulator in pieces of this many actions: a script of a
// million keys never becomes one command line or one file of the emulator's.
constexpr std::size_t PieceActions = 256;

volatile std::sig_atomic_t stopSignal = 0;

void OnStopSignal(int signal) { stopSignal = signal; }

const char* EmulatorName(EmulatorKind kind) { return kind == EmulatorKind::DosboxX ? "DOSBox-X" : "DOSBox"; }

bool IsKey(const hosttools::ScriptAction& action) { return action.kind == hosttools::ScriptAction::Kind::Key; }

// The script, read one action at a time: the part before its first key (waits and dumps,
// from the program's start), then the rest (from its first keyboard read), in pieces.
class ScriptFeed {
 public:
  explicit ScriptFeed(const std::string& keys) : reader_(keys, [](std::string_view) { return false; }) {}

  // The next piece of part 0 or 1; empty when that part is done.
  std::vector<hosttools::ScriptAction> Next(int part) {
    std::vector<hosttools::ScriptAction> piece;
    while (piece.size() < PieceActions) {
      if (!held_) held_ = reader_.Next();
      if (!held_ || (part == 0 && IsKey(*held_))) break;
      piece.push_back(std::move(*held_));
      held_.reset();
    }
    return piece;
  }

 private:
  hosttools::KeyScriptReader reader_;
  std::optional<hosttools::ScriptAction> held_;
};

class Session {
 public:
  explicit Session(const RunRequest& request)
      : request_(request), name_(EmulatorName(request.emulator)), script_(request.keys) {}
  ~Session() { Cleanup(); }

  int Run() {
    if (!MakeFolder()) return RunFailed;
    emulator_ = request_.emulator == EmulatorKind::DosboxX ? MakeDosboxX(request_, run_) : MakeDosbox(request_, run_);
    if (request_.display == Display::Terminal) {
      std::string error;
      if (!display_.Start(&error)) {
        Fail(error);
        return RunFailed;
      }
      display_.Status("starting " + name_ + " ...");
    }
    started_ = Clock::now();
    if (!emulator_->Start()) return Ending(RunFailed);
    return Ending(Finish());
  }

 private:
  bool Fail(const std::string& message) {
    failed_ = true;
    return Complain(message);
  }

  // C: holds the program alone; the runner's drive its resident part and the files it
  // writes. The folder names its runner, so that a next run clears it away should this one
  // be killed outright.
  bool MakeFolder() {
    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    if (error) return Fail("no folder for temporary files (TMPDIR): " + error.message());
    std::string pattern = (temporary / "oxbow-dos.XXXXXX").string();
    if (!mkdtemp(pattern.data())) return Fail("cannot make a folder for the run in " + temporary.string());
    run_.folder = pattern;
    RecordOwners(run_.folder.string(), 0, -1);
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

  // The next piece of the script, once its part's signal is there and the piece before has
  // been typed: waits and dumps need nothing of the program, keys wait for its first
  // keyboard read, so that none reaches the emulator's prompt or a program not yet there to
  // take it. False when the run failed.
  bool TypeScript() {
    if (part_ > 1 || emulator_->Typing()) return true;
    if (!Signalled(part_ == 0 ? protocol::RunFile : protocol::KeysFile)) return true;
    std::vector<hosttools::ScriptAction> piece = script_.Next(part_);
    if (piece.empty()) {
      ++part_;
      return true;
    }
    if (!emulator_->Type(piece)) {
      failed_ = true;
      return false;
    }
    return true;
  }

  // --timeout counts the program's own time: from the moment DOS is asked to run it, or
  // from the emulator's start while it has not come that far, so that a slow start of the
  // emulator on a busy machine takes none of it.
  bool TimedOut() {
    if (!programStarted_ && Signalled(protocol::RunFile)) {
      programStarted_ = true;
      started_ = Clock::now();
      if (display_.Running()) display_.Status("");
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

  // The live screen, when the resident part has written a new one whole.
  void FollowScreen() {
    std::string bytes = ReadWholeFile(RunnerFile(protocol::LiveFile));
    if (bytes == liveBytes_) return;
    std::optional<hosttools::TextScreen> screen = ParseLiveScreen(bytes);
    if (!screen) return;
    liveBytes_ = std::move(bytes);
    live_ = screen;
    if (display_.Running()) display_.Show(*screen);
  }

  // One poll's wait: with the terminal display, its keys and its drawing meanwhile.
  bool Wait() {
    FollowScreen();
    if (!display_.Running()) {
      std::this_thread::sleep_for(PollStep);
      return true;
    }
    TerminalDisplay::Input input = display_.Step(int(PollStep.count()));
    for (const std::vector<hosttools::Byte>& codes : input.keys)
      if (!emulator_->Press(codes)) {
        failed_ = true;
        return false;
      }
    if (input.quit) quit_ = true;
    return true;
  }

  int Finish() {
    auto limit = Clock::now() + StartLimit;
    while (!Over()) {
      if (stopSignal) {
        std::cerr << Here().command << ": stopped by signal " << int(stopSignal) << " (" << strsignal(stopSignal)
                  << ")\n";
        return StopExit;
      }
      if (std::string failure = emulator_->Failure(); !failure.empty()) {
        Fail(failure);
        return RunFailed;
      }
      // A program that has reported has ended: only the emulator is left to go.
      if (!Reported() && quit_) return EndOnBreak(QuitExit, "ended from the terminal (Ctrl-] q)");
      if (!Reported() && TimedOut()) {
        std::ostringstream said;
        said << "timed out after " << request_.timeoutSeconds << " seconds (--timeout)";
        return EndOnBreak(TimeoutExit, said.str());
      }
      if (!programStarted_ && Clock::now() > limit) {
        Fail(name_ + " did not start " + request_.dosName + " within 30 seconds; " + emulator_->Log());
        return RunFailed;
      }
      if (!TypeScript() || !Wait()) return RunFailed;
    }
    if (failed_) return RunFailed;
    return Collect();
  }

  // Ctrl-Break asks the program to end through its exit procedures, as --timeout does for
  // the hosted programs, so that its screens are still written; a program that does not
  // end on it within a few seconds is stopped with the emulator, and its screens are lost.
  int EndOnBreak(int code, const std::string& why) {
    std::cerr << Here().command << ": " << why << "\n";
    emulator_->SendBreak();
    auto limit = Clock::now() + BreakGrace;
    while (!emulator_->Ended() && !Reported() && Clock::now() < limit && !stopSignal) Wait();
    std::optional<ExitReport> report = ParseExitReport(ReadWholeFile(RunnerFile(protocol::ReportFile)));
    if (report && report->ran) {
      std::cerr << Here().command << ": " << request_.dosName << " ended on the Ctrl-Break with exit code " << report->exitCode
                << "\n";
      ended_ = true;
      if (!request_.screenDump.empty()) WriteDumps();
      ReportVectors();
    } else {
      std::cerr << Here().command << ": " << request_.dosName << " did not end on the Ctrl-Break and was stopped with "
                << name_ << "\n";
    }
    return code;
  }

  int Collect() {
    std::optional<ExitReport> report = ParseExitReport(ReadWholeFile(RunnerFile(protocol::ReportFile)));
    if (!report) {
      // An emulator that lost what it needed (its X server) ends at once: that is the news.
      if (std::string failure = emulator_->Failure(); !failure.empty()) {
        Fail(failure);
        return RunFailed;
      }
      Fail(name_ + " ended before " + request_.dosName + " did (the runner's resident part reported no end); " +
           emulator_->Log());
      return RunFailed;
    }
    if (!report->ran) {
      Fail("DOS could not run " + request_.dosName + ": " + DescribeDosError(report->notRunError));
      return RunFailed;
    }
    ended_ = true;
    if (!request_.screenDump.empty()) WriteDumps();
    ReportVectors();
    const std::string& command = Here().command;
    if (part_ <= 1 && request_.scriptHasKeys && !Signalled(protocol::KeysFile))
      std::cerr << command << ": " << request_.dosName << " ended without reading the keyboard: the script's keys were "
                << "not typed\n";
    if (report->ending == "break") std::cerr << command << ": DOS ended " << request_.dosName << " on Ctrl-Break\n";
    if (report->ending == "critical") std::cerr << command << ": DOS ended " << request_.dosName << " on a critical error\n";
    if (report->ending == "resident")
      std::cerr << command << ": " << request_.dosName << " ended staying resident: its memory stays taken\n";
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

  // The screen the run ended with: the program's last one when it ended, else the last the
  // emulator showed.
  std::optional<hosttools::TextScreen> LastScreen() const {
    if (ended_) {
      if (auto final = TextFromRawScreen(ReadWholeFile(RunnerFile(protocol::FinalScreenFile)))) {
        if (live_) {
          final->cursorRow = live_->cursorRow;
          final->cursorColumn = live_->cursorColumn;
        }
        return final;
      }
    }
    return live_;
  }

  // Every end says itself: a headless run that keeps no dump shows the end of its screen
  // (as the hosted programs do, so that a run can be read from its log alone); the terminal
  // keeps the last screen in view.
  int Ending(int code) {
    FollowScreen();
    std::optional<hosttools::TextScreen> last = LastScreen();
    if (display_.Running()) {
      display_.Stop(last ? &*last : nullptr);
      return code;
    }
    if (request_.display != Display::None || !request_.screenDump.empty() || !last) return code;
    std::vector<std::string> lines;
    std::istringstream in(DumpOf(*last));
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    std::erase_if(lines, [](const std::string& line) { return line.empty(); });
    if (lines.empty()) return code;
    std::size_t first = lines.size() > ShownLines ? lines.size() - ShownLines : 0;
    std::cerr << Here().command << ": " << request_.dosName << " " << (ended_ ? "ended" : "was stopped")
              << " with exit code " << code << "; the screen's last lines:\n";
    for (std::size_t i = first; i < lines.size(); ++i) std::cerr << "  " << lines[i] << "\n";
    return code;
  }

  void WriteDumps() {
    for (int n = 1;; ++n) {
      fs::path raw = RunnerFile(protocol::ScreenFilePrefix + std::to_string(n));
      if (!fs::exists(raw)) break;
      WriteDump(raw, request_.screenDump + "." + std::to_string(n));
    }
    WriteDump(RunnerFile(protocol::FinalScreenFile), request_.screenDump);
    dumped_ = true;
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

  // A run stopped before the program's end has no final screen: the dump is the last screen
  // the emulator showed, said as such, or no file at all.
  void DumpLastSeen() {
    if (request_.screenDump.empty() || dumped_) return;
    std::string error;
    if (live_ && hosttools::WriteWholeFile(request_.screenDump, DumpOf(*live_), &error)) {
      std::cerr << Here().command << ": " << request_.screenDump << " holds the last screen " << name_
                << " showed (the program did not end)\n";
      return;
    }
    std::error_code ignored;
    fs::remove(request_.screenDump, ignored);
    std::cerr << Here().command << ": no screen to write to " << request_.screenDump << " (the program did not end)\n";
  }

  // What the program printed is handed over however the run ended.
  void Cleanup() {
    if (emulator_) {
      emulator_->Stop();
      emulator_->DeliverDevices();
      FollowScreen();
    }
    if (emulator_ && programStarted_) DumpLastSeen();
    display_.Stop(nullptr);
    if (!run_.folder.empty() && !std::getenv("OXBOW_DOS_KEEP")) {
      std::error_code ignored;
      fs::remove_all(run_.folder, ignored);
    }
  }

  const RunRequest& request_;
  std::string name_;
  ScriptFeed script_;
  RunFolder run_;
  std::unique_ptr<Emulator> emulator_;
  TerminalDisplay display_;
  int part_ = 0;
  bool failed_ = false, programStarted_ = false, reportSeen_ = false, ended_ = false, quit_ = false, dumped_ = false;
  std::string liveBytes_;
  std::optional<hosttools::TextScreen> live_;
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
  // A signal ignored at the start stays ignored (nohup, a background job's SIGINT), as in
  // the hosted programs.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction found {};
    if (sigaction(signal, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace dosrun
