// dosrun: runs a DOS executable in DOSBox, with the hosted programs' automation options
// wherever DOSBox allows them (scripts/dos.sh is its front door in the tree; installed, it
// is the toolkit's command oxbow-dos).
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "dosrun/children.h"
#include "dosrun/places.h"
#include "dosrun/programs.h"
#include "dosrun/resident/protocol.h"
#include "dosrun/session.h"
#include "hosttools/key_script.h"
#include "hosttools/screen_dump.h"

namespace {

namespace fs = std::filesystem;
constexpr int UsageError = 2;
constexpr std::size_t DosCommandMax = 126;  // the program segment prefix's command tail

const char* Testing =
    "\nTesting a program headless (in CI: DOSBox, Xvfb and xdotool installed), as Oxbow tests its own:\n"
    "  oxbow-dos build-dos/RELAY.EXE --display none --timeout 60 --keys 'x<wait 1s><dump>' --screen-dump screen.txt\n"
    "then compare screen.txt (25 lines of 80 characters) and screen.txt.1 ... with the screens you expect; the exit\n"
    "status is the DOS program's exit code (124 after --timeout, 2 for a bad option).\n";

const char* Limits =
    "\nWhat DOSBox cannot do, and is refused with a message:\n"
    "  a printer port (--printer takes only none: DOSBox's BIOS takes every byte at once and prints nothing),\n"
    "  serial backends other than TCP (no pty, loopback or tty: DOSBox's serial port is a null modem),\n"
    "  --display terminal, --transcript, --dos-version and --heap (the DOS program's own memory is its heap),\n"
    "  the printer's script commands (<paper-out> ...).\n"
    "The program runs from drive C:, which holds it alone; the runner's resident part runs before it from a\n"
    "drive of its own (Y:). Keys wait for the program's first keyboard read; waits and <dump>s before the\n"
    "script's first key run from its start. The runner says which interrupt vectors the program left other\n"
    "than it found them.\n"
    "--timeout types Ctrl-Break: a program that ends on it ends through its exit procedures and its\n"
    "screens are dumped; one that does not is stopped with DOSBox after 5 more seconds, without dumps.\n"
    "DOSBox keeps some keys for itself: Ctrl-F1, Ctrl-F4 to Ctrl-F12, Alt-F12, Alt-Enter, Alt-Pause.\n";

// The printer's device commands of the hosted key scripts: named so that a script using
// them is refused for what it asks, not as an unknown key.
bool IsPrinterCommand(std::string_view name) {
  return name == "paper-out" || name == "paper-in" || name == "printer-error" || name == "printer-ok";
}

std::string Upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A DOS file name: at most 8 characters, a dot and EXE or COM.
bool IsDosExecutableName(const std::string& name) {
  std::size_t dot = name.find('.');
  if (dot == std::string::npos || dot == 0 || dot > 8) return false;
  std::string extension = name.substr(dot + 1);
  if (extension != "EXE" && extension != "COM") return false;
  return std::all_of(name.begin(), name.begin() + long(dot),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; });
}

struct Options {
  std::string program;
  std::vector<std::string> arguments;
  std::string display, keys, keysFile, screenDump, printer = "none", serial[2] = {"none", "none"};
  std::string transcript, dosVersion, heap;
  unsigned keyIntervalMs = 30, cycles = 20000;
  double timeoutSeconds = 0;
  std::string dosBuild = dosrun::Here().dosBuild;
  bool which = false;
};

class Cli {
 public:
  int Fail(const std::string& message) const {
    std::cerr << dosrun::Here().command << ": " << message << "\nRun with --help for more information.\n";
    return UsageError;
  }

  // 0 when the run may go ahead; otherwise the exit code (after --help: -1 for 0).
  int Parse(int argc, char** argv, Options& o) {
    CLI::App app("Runs an Oxbow program as a DOS executable in DOSBox.", dosrun::Here().command);
    app.get_formatter()->column_width(26);
    app.footer(std::string("PROGRAM is the path of a .EXE or .COM file, or one of Oxbow's own programs (with their DOS "
                           "build, --dos-build): ") +
               dosrun::DosProgramNames() + ".\nARGS after -- are the DOS program's command line.\n" + Testing + Limits);
    o.display = std::getenv("DISPLAY") ? "window" : "none";
    app.add_option("PROGRAM", o.program, "the program to run")->required();
    app.add_option("ARGS", o.arguments, "the DOS program's command line");
    app.add_option("--display", o.display, "window: DOSBox's own window on this X display; none: headless (the "
                                           "default without DISPLAY)")
        ->default_str(o.display);
    auto* keys = app.add_option("--keys", o.keys, "key script typed into the program, e.g. 'dir<Enter><wait 1s><dump>'");
    app.add_option("--keys-file", o.keysFile, "read the key script from FILE")->excludes(keys);
    app.add_option("--key-interval", o.keyIntervalMs, "milliseconds between two keys of the script")
        ->check(CLI::Range(0u, 60000u))
        ->default_val(o.keyIntervalMs);
    app.add_option("--screen-dump", o.screenDump, "write the final screen to FILE, and each <dump> of the script to "
                                                  "FILE.1, FILE.2, ...");
    app.add_option("--timeout", o.timeoutSeconds, "end the program after SECONDS (Ctrl-Break) with exit code 124 (0: never)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--serial1", o.serial[0], "COM1: none, tcp:HOST:PORT or tcp-listen:[HOST]:PORT")->default_str("none");
    app.add_option("--serial2", o.serial[1], "COM2: none, tcp:HOST:PORT or tcp-listen:[HOST]:PORT")->default_str("none");
    app.add_option("--printer", o.printer, "only none: DOSBox has no printer port")->default_str("none");
    app.add_option("--transcript", o.transcript, "not available in DOSBox")->group("");
    app.add_option("--dos-version", o.dosVersion, "not available in DOSBox")->group("");
    app.add_option("--heap", o.heap, "not available in DOSBox")->group("");
    app.add_option("--cycles", o.cycles, "DOSBox's fixed speed: instructions per emulated millisecond")
        ->check(CLI::Range(1000u, 1000000u))
        ->default_val(o.cycles);
    app.add_option("--dos-build", o.dosBuild, "the DOS build tree that holds the programs")->default_str(o.dosBuild);
    app.add_flag("--which", o.which, "print the DOS executable's path and end (2 when there is none)");
    try {
      app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
      std::cout << app.help();
      return -1;
    } catch (const CLI::ParseError& error) {
      return Fail(error.what());
    }
    return Check(o);
  }

 private:
  int Check(Options& o) const {
    if (o.display == "terminal")
      return Fail("--display terminal: DOSBox draws in a window of its own; use --display window or none");
    if (o.display != "window" && o.display != "none") return Fail("--display " + o.display + ": use window or none");
    if (o.display == "window" && !std::getenv("DISPLAY"))
      return Fail("--display window needs an X display (DISPLAY is not set); use --display none");
    if (o.printer != "none")
      return Fail("--printer " + o.printer + ": DOSBox has no printer port (its BIOS takes every byte and prints "
                  "nothing); only --printer none");
    if (!o.transcript.empty()) return Fail("--transcript: DOSBox shows the program's output only on its screen");
    if (!o.dosVersion.empty()) return Fail("--dos-version: DOSBox reports its own DOS version");
    if (!o.heap.empty()) return Fail("--heap: on DOS the program's heap is what its data segment leaves free");
    if (!o.keysFile.empty()) {
      std::ifstream in(o.keysFile, std::ios::binary);
      std::ostringstream text;
      if (!in || !(text << in.rdbuf())) return Fail("--keys-file: cannot read " + o.keysFile);
      o.keys = text.str();
    }
    return 0;
  }
};

// The host path of the program: a name of the table inside the DOS build, or a path.
std::string Executable(const Options& o, std::string* error) {
  fs::path path;
  std::optional<dosrun::DosProgram> known = dosrun::FindDosProgram(o.program);
  if (known && o.dosBuild.empty()) {
    *error = o.program + ": one of Oxbow's own programs: name their DOS build tree with --dos-build DIR, or give the "
                         "path of a .EXE";
  } else if (known) {
    path = fs::path(o.dosBuild) / known->folder / known->fileName;
    if (!fs::exists(path))
      *error = o.program + ": no DOS executable at " + path.string() +
               (dosrun::Here().installed ? "" : " (scripts/build-dos.sh builds it)");
  } else if (o.program.find('/') != std::string::npos || o.program.find('.') != std::string::npos) {
    path = o.program;
    if (!fs::is_regular_file(path)) *error = o.program + ": no such file";
  } else {
    *error = "unknown program '" + o.program + "': use one of " + dosrun::DosProgramNames() + ", or a path";
  }
  return path.string();
}

// The runner's resident part, among the files the runner brings to a run.
std::string ResidentPart() { return dosrun::RunnerFile(dosrun::protocol::ResidentFile).string(); }

int CheckTools(bool window, bool keys) {
  std::vector<std::string> needed = {"dosbox"};
  if (!window) needed.push_back("Xvfb");
  if (keys) needed.push_back("xdotool");
  for (const std::string& tool : needed) {
    if (!dosrun::OnPath(tool)) {
      std::cerr << dosrun::Here().command << ": " << tool << " is not installed ("
                << (dosrun::Here().installed ? "on Debian: apt-get install dosbox xvfb xdotool"
                                             : "bash scripts/install-deps.sh installs it")
                << ")\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  Cli cli;
  if (int code = cli.Parse(argc, argv, o); code != 0) return code < 0 ? 0 : code;

  dosrun::RunRequest request;
  std::string error;
  request.executable = Executable(o, &error);
  if (!error.empty()) return cli.Fail(error);
  if (o.which) {
    std::cout << request.executable << "\n";
    return 0;
  }
  request.dosName = Upper(fs::path(request.executable).filename().string());
  if (!IsDosExecutableName(request.dosName))
    return cli.Fail(request.executable + ": not a DOS executable name (8.3, ending in .EXE or .COM)");
  std::size_t commandLength = 0;
  for (const std::string& arg : o.arguments) {
    if (arg.find_first_of("\r\n|<>") != std::string::npos)
      return cli.Fail("the DOS command line cannot hold line ends or the characters | < >");
    commandLength += arg.size() + 1;
  }
  if (commandLength > DosCommandMax) return cli.Fail("the DOS command line is longer than 126 characters");
  request.dosArguments = o.arguments;

  hosttools::ParsedKeyScript script = hosttools::ParseKeyScript(o.keys, IsPrinterCommand);
  std::string keysName = o.keysFile.empty() ? "--keys" : "--keys-file " + o.keysFile;
  if (script.error) return cli.Fail(keysName + ": key script " + hosttools::Describe(*script.error));
  for (const hosttools::ScriptAction& action : script.actions) {
    std::string where = std::to_string(action.line) + ":" + std::to_string(action.column);
    if (action.kind == hosttools::ScriptAction::Kind::Command)
      return cli.Fail(keysName + ": key script " + where + ": <" + action.command + ">: DOSBox has no printer port");
    if (action.kind == hosttools::ScriptAction::Kind::Dump && o.screenDump.empty())
      return cli.Fail(keysName + ": key script " + where + ": <dump> needs --screen-dump FILE to name the dumps");
  }
  request.actions = script.actions;

  for (int i = 0; i < 2; ++i) {
    if (std::string why = dosrun::ParseSerialSpec(o.serial[i], &request.serial[i]); !why.empty())
      return cli.Fail("--serial" + std::to_string(i + 1) + " " + why);
  }
  // The dump is created now, so that a path that cannot be written is said before the run.
  if (!o.screenDump.empty() && !hosttools::WriteWholeFile(o.screenDump, "", &error)) return cli.Fail("--screen-dump: " + error);

  request.resident = ResidentPart();
  if (!fs::is_regular_file(request.resident)) {
    std::cerr << dosrun::Here().command << ": the runner's resident part is missing (" << request.resident
              << "; the build makes it with the runner)\n";
    return 1;
  }
  request.window = o.display == "window";
  request.keyIntervalMs = o.keyIntervalMs;
  request.screenDump = o.screenDump;
  request.timeoutSeconds = o.timeoutSeconds;
  request.cycles = o.cycles;
  if (int code = CheckTools(request.window, !request.actions.empty()); code != 0) return code;
  dosrun::CatchStopSignals();
  return dosrun::RunInDosbox(request);
}
