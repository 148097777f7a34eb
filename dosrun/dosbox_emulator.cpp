// Debian's DOSBox: a private X server when headless, DOSBox started on the run's drives,
// the key script typed through xdotool, the serial ports through the runner's relays.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "dosrun/children.h"
#include "dosrun/dosbox_config.h"
#include "dosrun/emulator.h"
#include "dosrun/preflight.h"
#include "dosrun/relay.h"
#include "dosrun/x_keys.h"
#include "hosttools/screen_dump.h"

namespace dosrun {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr auto PollStep = std::chrono::milliseconds(20);

class Dosbox final : public Emulator {
 public:
  Dosbox(const RunRequest& request, const RunFolder& run) : request_(request), run_(run) {}
  ~Dosbox() override { Stop(); }

  bool Start() override { return StartRelays() && StartDisplay() && StartDosbox(); }

  // Each piece of the script is one xdotool run, its keys and pauses on its command line.
  bool Type(const std::vector<hosttools::ScriptAction>& part) override {
    if (window_.empty()) window_ = FindWindow();
    if (window_.empty()) return Ended() || StopRequested();  // nothing left to type into
    std::string error;
    std::vector<std::string> args = {"xdotool"};
    std::vector<std::string> script = XdotoolArguments(part, window_, request_.keyIntervalMs, &error);
    if (!error.empty()) return Complain("--keys: key script " + error);
    args.insert(args.end(), script.begin(), script.end());
    SpawnOptions options;
    options.environment = Environment();
    xdotool_ = Spawn(args, options, &error);
    if (xdotool_ <= 0) return Complain(error);
    return true;
  }

  bool Typing() override {
    if (xdotool_ > 0) {
      if (std::optional<int> status = Reaped(xdotool_)) {
        xdotool_ = -1;
        if (*status != 0 && !Ended() && !StopRequested())
          failure_ = "xdotool ended with " + Status(*status) + " while typing the key script: the rest of its keys "
                     "cannot be typed";
      }
    }
    return xdotool_ > 0;
  }

  // The terminal's keys wait for the xdotool run before them, and go together in the next.
  bool Press(const std::vector<hosttools::Byte>& codes) override {
    pressed_.insert(pressed_.end(), codes.begin(), codes.end());
    return PressWaiting();
  }

  std::string Failure() override {
    Typing();
    PressWaiting();
    if (failure_.empty() && xvfb_ > 0) {
      if (std::optional<int> status = Reaped(xvfb_)) {
        xvfb_ = -1;
        failure_ = "Xvfb, the run's X server, ended with " + Status(*status) + ": the run cannot go on";
      }
    }
    return failure_;
  }

  // Ctrl with the trigger key, which the automation turns into a PC's Ctrl-Break.
  void SendBreak() override {
    if (xdotool_ > 0) EndChild(xdotool_);
    xdotool_ = -1;
    SpawnOptions options;
    options.environment = Environment();
    std::optional<std::string> window = Capture({"xdotool", "search", "--pid", std::to_string(dosbox_)}, options);
    if (!window || window->empty()) return;
    std::string id = window->substr(0, window->find('\n'));
    std::string trigger = std::to_string(TriggerKeycode);
    Capture({"xdotool", "windowfocus", "--sync", id, "keydown", "Control_L", "keydown", trigger, "keyup", trigger,
             "keyup", "Control_L"},
            options);
  }

  bool Ended() override {
    if (!ended_ && (dosbox_ <= 0 || Reaped(dosbox_))) ended_ = true;
    return ended_;
  }

  std::string Log() const override { return "DOSBox said:\n" + ReadWholeFile(run_.folder / "dosbox.log"); }

  void Stop() override {
    if (xdotool_ > 0) EndChild(xdotool_);
    if (presser_ > 0) EndChild(presser_);
    presser_ = -1;
    if (dosbox_ > 0 && !Ended()) EndChild(dosbox_);
    if (xvfb_ > 0) EndChild(xvfb_);
    xdotool_ = dosbox_ = xvfb_ = -1;
    for (auto& relay : relays_)
      if (relay) relay->Stop();
  }

 private:
  static std::string Status(int status) {
    return status > 128 ? "signal " + std::to_string(status - 128) : "exit code " + std::to_string(status);
  }

  bool PressWaiting() {
    if (presser_ > 0) {
      if (std::optional<int> status = Reaped(presser_)) {
        presser_ = -1;
        if (*status != 0 && !Ended() && !StopRequested())
          failure_ = "xdotool ended with " + Status(*status) + " while typing the terminal's keys";
      }
    }
    if (presser_ > 0 || pressed_.empty()) return true;
    if (window_.empty()) window_ = FindWindow();
    if (window_.empty()) return Ended() || StopRequested();
    std::optional<std::vector<XKeyEvent>> events = KeyEvents(pressed_);
    pressed_.clear();
    if (!events) return true;  // a key the X server has no code for
    std::vector<std::string> args = {"xdotool", "windowfocus", "--sync", window_};
    for (const XKeyEvent& event : *events) {
      args.push_back(event.down ? "keydown" : "keyup");
      args.push_back(event.keycode == 9 ? "Escape" : std::to_string(event.keycode));
    }
    SpawnOptions options;
    options.environment = Environment();
    std::string error;
    presser_ = Spawn(args, options, &error);
    if (presser_ <= 0) return Complain(error);
    return true;
  }

  bool StartRelays() {
    for (int i = 0; i < 2; ++i) {
      serialValues_[i] = DosboxSerialValue(request_.serial[i], 0);
      if (request_.serial[i].kind == SerialSpec::Kind::None) continue;
      relays_[i] = std::make_unique<SerialRelay>();
      if (std::string why = relays_[i]->Start(request_.serial[i], "COM" + std::to_string(i + 1)); !why.empty())
        return Complain(why);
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
    if (pipe2(ready, O_CLOEXEC) != 0) return Complain("cannot start Xvfb: no pipe");
    SpawnOptions options;
    options.keepFd = ready[1];
    options.stdoutFd = options.stderrFd =
        open((run_.folder / "xvfb.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    std::string error;
    // No socket in the file system (clients connect through the abstract one), so that an
    // X server killed outright leaves none.
    xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp",
                   "-nolisten", "unix", "-noreset"},
                  options, &error);
    close(ready[1]);
    if (options.stdoutFd >= 0) close(options.stdoutFd);
    std::string number = xvfb_ > 0 ? ReadLine(ready[0], std::chrono::seconds(20)) : "";
    close(ready[0]);
    if (xvfb_ <= 0) return Complain(error);
    if (number.empty()) return Complain("Xvfb did not start: " + ReadWholeFile(run_.folder / "xvfb.log"));
    display_ = ":" + number;
    RecordOwners(run_.folder.string(), xvfb_, std::stoi(number));
    return true;
  }

  static std::string ReadLine(int fd, std::chrono::seconds limit) {
    std::string line;
    auto end = Clock::now() + limit;
    while (Clock::now() < end && !StopRequested()) {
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
    if (!request_.window) variables.push_back("HOME=" + run_.folder.string());
    return variables;
  }

  bool StartDosbox() {
    DosboxRun run;
    run.folder = run_.drive.string();
    run.runnerFolder = run_.runner.string();
    run.command = DosCommand(request_);
    run.dumps = request_.dumps;
    run.live = request_.display != Display::Window;
    run.serial[0] = serialValues_[0];
    run.serial[1] = serialValues_[1];
    run.cycles = request_.cycles;
    run.mapperFile = (run_.folder / "mapper.map").string();
    std::string config = (run_.folder / "dosbox.conf").string(), error;
    if (!hosttools::WriteWholeFile(config, DosboxConfig(run), &error)) return Complain(error);
    SpawnOptions options;
    options.environment = Environment();
    options.stdoutFd = options.stderrFd =
        open((run_.folder / "dosbox.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    dosbox_ = Spawn({"dosbox", "-conf", config}, options, &error);
    if (options.stdoutFd >= 0) close(options.stdoutFd);
    if (dosbox_ <= 0) return Complain(error);
    return true;
  }

  // DOSBox's window, which exists by the time the program runs; a few seconds' grace for a
  // busy machine.
  std::string FindWindow() {
    SpawnOptions options;
    options.environment = Environment();
    auto limit = Clock::now() + std::chrono::seconds(30);
    while (!Ended() && !StopRequested() && Clock::now() < limit) {
      std::optional<std::string> found = Capture({"xdotool", "search", "--pid", std::to_string(dosbox_)}, options);
      if (found && !found->empty()) return found->substr(0, found->find('\n'));
      std::this_thread::sleep_for(PollStep);
    }
    if (!Ended() && !StopRequested()) Complain("DOSBox showed no window within 30 seconds");
    return {};
  }

  const RunRequest& request_;
  RunFolder run_;
  std::string display_, window_;
  std::string serialValues_[2];
  std::unique_ptr<SerialRelay> relays_[2];
  pid_t xvfb_ = -1, dosbox_ = -1, xdotool_ = -1, presser_ = -1;
  std::vector<hosttools::Byte> pressed_;
  std::string failure_;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<Emulator> MakeDosbox(const RunRequest& request, const RunFolder& run) {
  return std::make_unique<Dosbox>(request, run);
}

}  // namespace dosrun
