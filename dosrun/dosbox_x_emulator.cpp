// DOSBox-X, the WebAssembly build of the npm package `emulators`, run headless by Node
// through dosbox_x_driver.js. The runner writes the configuration and the drives' files
// into the run's folder; the driver carries them into the emulator's file system (which
// lives in memory), copies the resident part's signal files and the printer's and serial
// ports' files out as they appear and grow, types each part of the key script the runner
// hands it, and copies the drives' files back once the resident part has reported.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "dosrun/children.h"
#include "dosrun/dosbox_config.h"
#include "dosrun/emulator.h"
#include "dosrun/glfw_keys.h"
#include "dosrun/places.h"
#include "dosrun/resident/protocol.h"
#include "hosttools/screen_dump.h"

#ifndef OXBOW_EMULATORS_PACKAGE
#define OXBOW_EMULATORS_PACKAGE ".cache/emulators/node_modules/emulators"
#endif

namespace dosrun {
namespace {

namespace fs = std::filesystem;

// The package: where OXBOW_EMULATORS says, else the checkout's cache that
// scripts/install-deps.sh fills.
std::string EmulatorsPackage() {
  const char* named = std::getenv("OXBOW_EMULATORS");
  return named && *named ? named : OXBOW_EMULATORS_PACKAGE;
}

// The emulator's own file names of the ports, copied out by the driver.
constexpr const char* PrinterFile = "PRINT.TXT";
const char* SerialFile(int port) { return port == 0 ? "COM1.TXT" : "COM2.TXT"; }

bool WriteLines(const fs::path& path, const std::vector<std::string>& lines) {
  std::string text, error;
  for (const std::string& line : lines) text += line + "\n";
  if (hosttools::WriteWholeFile(path.string(), text, &error)) return true;
  return Complain(error);
}

// Appends the file the driver copied out to the file the option names.
void Deliver(const fs::path& copied, const std::string& destination, const std::string& option) {
  if (destination.empty() || !fs::exists(copied)) return;
  std::ofstream out(destination, std::ios::binary | std::ios::app);
  std::string bytes = ReadWholeFile(copied);
  if (!(out << bytes) || !out.flush()) Complain(option + ": cannot write " + destination);
}

class DosboxX final : public Emulator {
 public:
  DosboxX(const RunRequest& request, const RunFolder& run) : request_(request), run_(run) {}
  ~DosboxX() override { Stop(); }

  bool Start() override {
    DosboxXRun run;
    run.folder = Emulated(run_.drive);
    run.runnerFolder = Emulated(run_.runner);
    run.command = DosCommand(request_);
    run.dumps = request_.dumps;
    run.live = true;
    run.cycles = request_.cycles;
    std::vector<std::string> watched = {Emulated(run_.runner / protocol::RunFile),
                                        Emulated(run_.runner / protocol::KeysFile)};
    if (!request_.printerFile.empty()) {
      run.printerFile = PrinterFile;
      watched.push_back(PrinterFile);
    }
    for (int i = 0; i < 2; ++i) {
      if (request_.serial[i].kind != SerialSpec::Kind::File) continue;
      run.serialFile[i] = SerialFile(i);
      watched.push_back(SerialFile(i));
    }
    std::string error;
    if (!hosttools::WriteWholeFile((run_.folder / "dosbox-x.conf").string(), DosboxXConfig(run), &error))
      return Complain(error);
    if (!WriteLines(run_.folder / "watch.txt", watched) ||
        !WriteLines(run_.folder / "live.txt", {Emulated(run_.runner / protocol::LiveFile)}) ||
        !WriteLines(run_.folder / "end.txt", {Emulated(run_.runner / protocol::ReportFile),
                                              Emulated(run_.runner / DosboxXDoneFile)}))
      return false;
    SpawnOptions options;
    options.stdoutFd = options.stderrFd =
        open((run_.folder / "dosbox-x.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    driver_ = Spawn({"node", RunnerFile("dosbox_x_driver.js").string(), EmulatorsPackage(), run_.folder.string()},
                    options, &error);
    if (options.stdoutFd >= 0) close(options.stdoutFd);
    if (driver_ <= 0) return Complain(error);
    return true;
  }

  // The part goes to the driver whole: written under another name, then renamed.
  bool Type(const std::vector<hosttools::ScriptAction>& part) override {
    std::string error;
    std::vector<std::string> lines = GlfwKeyLines(part, request_.keyIntervalMs, &error);
    if (!error.empty()) return Complain("--keys: key script " + error);
    ++parts_;
    fs::path draft = run_.folder / ("type-" + std::to_string(parts_) + ".tmp");
    if (!WriteLines(draft, lines)) return false;
    std::error_code renamed;
    fs::rename(draft, run_.folder / ("type-" + std::to_string(parts_) + ".txt"), renamed);
    if (renamed) return Complain("cannot hand the keys to DOSBox-X: " + renamed.message());
    return true;
  }

  bool Typing() override { return parts_ > 0 && !fs::exists(run_.folder / ("typed-" + std::to_string(parts_))); }

  // The terminal's keys go at once, beside the script's part being typed.
  bool Press(const std::vector<hosttools::Byte>& codes) override {
    hosttools::ScriptAction key;
    key.codes = codes;
    std::string error;
    std::vector<std::string> lines = GlfwKeyLines({key}, 0, &error);
    if (!error.empty()) return true;  // a key the emulator has no code for
    ++presses_;
    fs::path draft = run_.folder / ("press-" + std::to_string(presses_) + ".tmp");
    if (!WriteLines(draft, lines)) return false;
    std::error_code renamed;
    fs::rename(draft, run_.folder / ("press-" + std::to_string(presses_) + ".txt"), renamed);
    if (renamed) return Complain("cannot hand the keys to DOSBox-X: " + renamed.message());
    return true;
  }

  void SendBreak() override {
    std::string error;
    hosttools::WriteWholeFile((run_.folder / "BREAK").string(), "", &error);
  }

  bool Ended() override {
    if (!ended_ && (driver_ <= 0 || Reaped(driver_))) ended_ = true;
    return ended_;
  }

  std::string Log() const override { return "DOSBox-X said:\n" + ReadWholeFile(run_.folder / "dosbox-x.log"); }

  void DeliverDevices() override {
    if (delivered_) return;
    delivered_ = true;
    Deliver(run_.folder / PrinterFile, request_.printerFile, "--printer");
    for (int i = 0; i < 2; ++i)
      if (request_.serial[i].kind == SerialSpec::Kind::File)
        Deliver(run_.folder / SerialFile(i), request_.serial[i].path, "--serial" + std::to_string(i + 1));
  }

  void Stop() override {
    if (driver_ > 0 && !Ended()) EndChild(driver_);
    driver_ = -1;
  }

 private:
  // A path of the run's folder as the driver names it in the emulator's file system.
  std::string Emulated(const fs::path& path) const { return path.lexically_relative(run_.folder).generic_string(); }

  const RunRequest& request_;
  RunFolder run_;
  pid_t driver_ = -1;
  int parts_ = 0, presses_ = 0;
  bool ended_ = false, delivered_ = false;
};

}  // namespace

std::unique_ptr<Emulator> MakeDosboxX(const RunRequest& request, const RunFolder& run) {
  return std::make_unique<DosboxX>(request, run);
}

bool DosboxXInstalled(std::string* missing) {
  if (!OnPath("node")) {
    *missing = "node";
    return false;
  }
  if (!fs::exists(fs::path(EmulatorsPackage()) / "dist" / "emulators.js")) {
    *missing = "the npm package emulators (in " + EmulatorsPackage() + ")";
    return false;
  }
  return true;
}

}  // namespace dosrun
