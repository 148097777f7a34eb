// dosrun: runs a DOS executable in DOSBox or DOSBox-X, with the hosted programs'
// automation options wherever the emulator allows them (scripts/dos.sh is its front door
// in the tree; installed, it is the toolkit's command oxbow-dos).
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
#include "dosrun/emulator.h"
#include "dosrun/places.h"
#include "dosrun/programs.h"
#include "dosrun/resident/protocol.h"
#include "dosrun/session.h"
#include "dosrun/preflight.h"
#include "hosttools/key_script.h"
#include "hosttools/option_checks.h"
#include "hosttools/screen_dump.h"

namespace {

namespace fs = std::filesystem;
// Returned by Fail for a request that cannot be run as given; a missing tool or resident part
// gives 1 instead, so that a calling script can tell the two apart.
constexpr int UsageError = 2;
// The tail area has 128 bytes: a length byte, the text and a closing carriage return, which leaves
// 126 for the text.
constexpr std::size_t DosCommandMax = 126;  // the program segment prefix's command tail

const char* Testing =
    "\nTesting a program headless (in CI: DOSBox, Xvfb and xdotool installed), as Oxbow tests its own:\n"
    "  oxbow-dos build-dos/RELAY.EXE --display none --timeout 60 --keys 'x<wait 1s><dump>' --screen-dump screen.txt\n"
    "then compare screen.txt (25 lines of 80 characters) and screen.txt.1 ... with the screens you expect; the exit\n"
    "status is the DOS program's exit code (124 after --timeout, 2 for a bad option).\n";

// These texts repeat limits that Check, CheckPrinter, ParseSerialSpec and the session enforce.
// Nothing ties the two together, so a change to a check needs its sentence here changed by hand.
const char* Limits =
    "\nThe emulators (--emulator):\n"
    "  dosbox    Debian's DOSBox: its own window, or headless under Xvfb; serial ports through\n"
    "            TCP (a null modem); no printer port (--printer takes only none: its BIOS takes\n"
    "            every byte at once and prints nothing).\n"
    "  dosbox-x  DOSBox-X in WebAssembly under Node: headless only, slower (a short run takes\n"
    "            1.5 s, not 0.7 s; its top speed is two thirds of DOSBox's). Its LPT1 takes\n"
    "            --printer file:PATH through the program's own BIOS printer calls, and is\n"
    "            always ready: no cps limit, no paper out, no printer error. Its serial ports\n"
    "            only send, into a file (--serialN file:PATH); no TCP.\n"
    "Neither takes the serial backends pty, loopback or a tty, the printer's script commands\n"
    "(<paper-out> ...), --transcript, --dos-version or --heap (the DOS program's own memory is\n"
    "its heap).\n"
    "--display terminal draws the program's text screen in this terminal as the hosted programs\n"
    "do (the emulator runs headless; its screen is copied out about 18 times a second when it\n"
    "changes) and types this terminal's keys into the emulated keyboard; Ctrl-] ? lists the\n"
    "substitute keys, Ctrl-] q ends the program (Ctrl-Break; exit code 130). When the run ends\n"
    "the last screen stays in the terminal. Headless runs (none) end with the screen's last\n"
    "lines on standard error unless --screen-dump keeps it.\n"
    "The program runs from drive C:, which holds it alone; the runner's resident part runs\n"
    "before it from a drive of its own (Y:). Keys wait for the program's first keyboard read;\n"
    "waits and <dump>s before the script's first key run from its start. The runner says which\n"
    "interrupt vectors the program left other than it found them.\n"
    "--timeout types Ctrl-Break: a program that ends on it ends through its exit procedures,\n"
    "and its screens are dumped; one that does not is stopped with the emulator 5 seconds\n"
    "later, without dumps (what it printed so far is kept).\n"
    "DOSBox keeps some keys for itself: Ctrl-F1, Ctrl-F4 to Ctrl-F12, Alt-F12, Alt-Enter,\n"
    "Alt-Pause.\n";

// The printer's device commands of the hosted key scripts: named so that a script using
// them is refused for what it asks, not as an unknown key.
bool IsPrinterCommand(std::string_view name) {
  // Given to KeyScriptReader as its test for command names; the script loop in main then gets a
  // Command action with its line and column, and can name the place in its refusal.
  return name == "paper-out" || name == "paper-in" || name == "printer-error" || name == "printer-ok";
}

// The cast matters: std::toupper is undefined for negative values, which a plain char above 127
// can be.
std::string Upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A DOS file name: at most 8 characters, a dot and EXE or COM.
bool IsDosExecutableName(const std::string& name) {
  // The first dot counts, so "A.B.EXE" has the extension "B.EXE" and is refused. The name must
  // already be in capitals, since "exe" does not match; main passes it through Upper first.
  std::size_t dot = name.find('.');
  if (dot == std::string::npos || dot == 0 || dot > 8) return false;
  std::string extension = name.substr(dot + 1);
  if (extension != "EXE" && extension != "COM") return false;
  // Only the part before the dot is looked at here: letters, digits, underscore and hyphen. For
  // "RELAY.EXE" the dot is at 5, so the first five characters are tested.
  return std::all_of(name.begin(), name.begin() + long(dot),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; });
}

// The options as typed, with their defaults. Cli::Check completes them: it chooses an empty
// display, turns timeout into timeoutSeconds and reads the key file into keys. Main reads them
// only after Parse has returned 0.
struct Options {
  std::string program;
  std::vector<std::string> arguments;
  std::string display, keys, keysFile, screenDump, printer = "none", serial[2] = {"none", "none"};
  // The first three are taken only to be refused by Check with a reason, instead of as unknown
  // options.
  std::string transcript, dosVersion, heap, emulator = "dosbox", timeout;
  unsigned keyIntervalMs = 30, cycles = 20000;
  // Stays 0, which means no time limit, when --timeout is not given.
  double timeoutSeconds = 0;
  // Tells --keys-file with an empty name from no --keys-file at all, which keysFile alone cannot.
  bool keysFileGiven = false;
  // May be empty; then Executable refuses Oxbow's own programs by name and takes paths only.
  std::string dosBuild = dosrun::Here().dosBuild;
  bool which = false, checkOnly = false;
};

std::string CheckPrinter(const std::string& spec, bool dosboxX);

// Holds no state: Parse fills the caller's Options and then runs Check on them. Fail is public
// because main goes on refusing things after parsing, in the same form and with the same exit
// code.
class Cli {
 public:
  int Fail(const std::string& message) const {
    std::cerr << dosrun::Here().command << ": " << message << "\nRun with --help for more information.\n";
    return UsageError;
  }

  // 0 when the run may go ahead; otherwise the exit code (after --help: -1 for 0).
  int Parse(int argc, char** argv, Options& o) {
    CLI::App app("Runs an Oxbow program as a DOS executable in DOSBox or DOSBox-X.", dosrun::Here().command);
    app.get_formatter()->column_width(26);
    app.footer(std::string("PROGRAM is the path of a .EXE or .COM file, or one of Oxbow's own programs (with their DOS "
                           "build, --dos-build): ") +
               dosrun::DosProgramNames() + ".\nARGS after -- are the DOS program's command line.\n" + Testing + Limits);
    app.add_option("PROGRAM", o.program, "the program to run")->required();
    app.add_option("ARGS", o.arguments, "the DOS program's command line");
    // The check leaves just two values, so later code compares with "dosbox-x" and takes anything
    // else as DOSBox.
    app.add_option("--emulator", o.emulator, "dosbox or dosbox-x (see below)")
        ->check(CLI::IsMember({"dosbox", "dosbox-x"}))
        ->default_str(o.emulator);
    // The default string is for the help text only. The variable stays empty when the option is
    // absent, and Check takes that as leave to choose.
    app.add_option("--display", o.display, "window: DOSBox's own window on this X display; terminal: the "
                                           "screen drawn in this terminal, its keys typed into the program; "
                                           "none: headless")
        ->default_str("window with DISPLAY (DOSBox), else terminal on a terminal, else none");
    auto* keys = app.add_option("--keys", o.keys, "key script typed into the program, e.g. 'dir<Enter><wait 1s><dump>'");
    // Excluding --keys matters beyond the message: Check reads the file into o.keys and would
    // overwrite a script given directly.
    app.add_option("--keys-file", o.keysFile, "read the key script from FILE (at most " +
                                                  std::to_string(hosttools::MaxKeyScriptBytes) + " bytes)")
        ->excludes(keys);
    app.add_option("--key-interval", o.keyIntervalMs, "milliseconds between two keys of the script")
        ->check(CLI::Range(0u, 60000u))
        ->default_val(o.keyIntervalMs);
    app.add_option("--screen-dump", o.screenDump, "write the final screen to FILE, and each <dump> of the script to "
                                                  "FILE.1, FILE.2, ...");
    // Taken as text, not as a number, so that ParseTimeout decides what is valid and Check can
    // quote the value as it was typed.
    app.add_option("--timeout", o.timeout, "end the program after SECONDS (Ctrl-Break) with exit code 124, 0 to " +
                                               std::to_string(std::uint64_t(hosttools::MaxTimeoutSeconds)) +
                                               " (0: never)");
    app.add_option("--serial1", o.serial[0], "COM1: none; tcp:HOST:PORT, tcp-listen:[HOST]:PORT (DOSBox); "
                                             "file:PATH (DOSBox-X)")
        ->default_str("none");
    app.add_option("--serial2", o.serial[1], "COM2: as --serial1")->default_str("none");
    app.add_option("--printer", o.printer, "none, or file:PATH with DOSBox-X: LPT1's bytes appended to PATH")
        ->default_str("none");
    // An empty group keeps an option out of the help while it is still parsed.
    app.add_option("--transcript", o.transcript, "not available in DOSBox")->group("");
    app.add_option("--dos-version", o.dosVersion, "not available in DOSBox")->group("");
    app.add_option("--heap", o.heap, "not available in DOSBox")->group("");
    app.add_option("--cycles", o.cycles, "the emulator's fixed speed: instructions per emulated millisecond")
        ->check(CLI::Range(1000u, 1000000u))
        ->default_val(o.cycles);
    app.add_option("--dos-build", o.dosBuild, "the DOS build tree that holds the programs")->default_str(o.dosBuild);
    app.add_flag("--which", o.which, "print the DOS executable's path and end (2 when there is none)");
    // For scripts/dos.sh: every check, then the end (0: the run may go ahead), before the
    // DOS build that makes the executable.
    app.add_flag("--check-options", o.checkOnly)->group("");
    try {
      // CLI11 reports --help by an exception too, and CallForHelp derives from ParseError. Its
      // handler must stay first, or asking for help would end as a usage error.
      app.parse(argc, argv);
      o.keysFileGiven = app.count("--keys-file") > 0;
    } catch (const CLI::CallForHelp&) {
      std::cout << app.help();
      // Not 0, which would let the run go ahead; main turns the negative code into a successful
      // exit.
      return -1;
    } catch (const CLI::ParseError& error) {
      return Fail(error.what());
    }
    return Check(o);
  }

 private:
  // Refuses what the chosen emulator cannot do, before anything is started. The display is settled
  // first because the checks of terminal and X server depend on it; the first failure ends the
  // checks, so only one message is printed.
  int Check(Options& o) const {
    bool x = o.emulator == "dosbox-x";
    std::string name = x ? "DOSBox-X" : "DOSBox";
    const char* display = std::getenv("DISPLAY");
    // A DISPLAY that is set but empty counts as not set.
    bool xDisplay = display && *display;
    bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    // With DISPLAY set, DOSBox gets "window". DOSBox-X started in a terminal gets "terminal" even
    // then. With output sent to a file and no DISPLAY, either emulator gets "none".
    if (o.display.empty()) o.display = xDisplay && !x ? "window" : terminal ? "terminal" : "none";
    if (o.display != "window" && o.display != "terminal" && o.display != "none")
      return Fail("--display " + o.display + ": use window, terminal or none");
    if (o.display == "window" && x)
      return Fail("--display window: DOSBox-X runs headless here, under Node; use --display terminal or none");
    if (o.display == "window" && !xDisplay)
      return Fail("--display window needs an X display (DISPLAY is not set); use --display terminal or none");
    if (o.display == "terminal" && !terminal)
      return Fail("--display terminal needs a terminal on standard input and output; use --display none");
    if (o.display == "terminal") {
      // Null when TERM is not set, so the message below puts an empty text in its place.
      const char* term = std::getenv("TERM");
      if (std::string why = dosrun::CheckTerminalType(); !why.empty())
        return Fail("this terminal (TERM=" + std::string(term ? term : "") + ") " + why + "; run with --display none");
    }
    if (!o.timeout.empty()) {
      if (std::string why = hosttools::ParseTimeout(o.timeout, &o.timeoutSeconds); !why.empty())
        return Fail("--timeout " + o.timeout + ": " + why);
    }
    if (std::string why = CheckPrinter(o.printer, x); !why.empty()) return Fail("--printer " + o.printer + ": " + why);
    if (!o.transcript.empty()) return Fail("--transcript: " + name + " shows the program's output only on its screen");
    if (!o.dosVersion.empty()) return Fail("--dos-version: " + name + " reports its own DOS version");
    if (!o.heap.empty()) return Fail("--heap: on DOS the program's heap is what its data segment leaves free");
    if (o.keysFileGiven) {
      if (std::string why = hosttools::ReadKeyFile(o.keysFile, &o.keys); !why.empty()) return Fail("--keys-file: " + why);
    }
    // Here display cannot be null: a window without DISPLAY was refused above. The server is tried
    // last, after the checks that need only the options.
    if (o.display == "window") {
      if (std::string why = dosrun::CheckXDisplay(display); !why.empty()) return Fail("--display window: " + why);
    }
    return 0;
  }
};

// Empty when --printer's value is one the emulator can give, otherwise why not. DOSBox-X's
// port takes every byte at once and is always ready: it has no speed, paper or error to
// set.
std::string CheckPrinter(const std::string& spec, bool dosboxX) {
  // Accepts exactly "none" or "file:" with a path that is not empty. Main relies on this when it
  // cuts the path out without looking at the prefix again.
  if (spec == "none") return {};
  if (!dosboxX)
    return "DOSBox has no printer port (its BIOS takes every byte and prints nothing); only --printer none "
           "(--emulator dosbox-x has one)";
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  if (spec.rfind("file:", 0) != 0)
    return spec.rfind("cmd:", 0) == 0 ? "DOSBox-X's printer port writes a file: use none or file:PATH"
                                      : "use none or file:PATH";
  std::string path = spec.substr(5);
  if (path.empty()) return "expected file:PATH";
  // Whatever follows the first comma is taken as a printer setting and refused:
  // "file:out.txt,cps=100" is answered with 'cps=100'. A path that holds a comma therefore cannot
  // be given.
  if (std::size_t comma = path.find(','); comma != std::string::npos)
    return "'" + path.substr(comma + 1) +
           "': DOSBox-X's printer port is always ready and takes every byte at once: no cps, paper-out or error";
  return {};
}

// The host path of the program: a name of the table inside the DOS build, or a path.
std::string Executable(const Options& o, std::string* error) {
  // The path is returned even when *error is set, and main uses that: under --check-options the
  // executable of a known program may not be built yet, but its name is needed for the later
  // checks. An unknown name gives an empty path.
  fs::path path;
  // The table is asked before the file system, so a file in the current folder does not hide a
  // program of the same bare name.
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
    // Reached only by a name with a slash or a dot. A bare name that is not in the table is called
    // unknown even if such a file exists; "./NAME" makes it a path.
    path = o.program;
    if (!fs::is_regular_file(path)) *error = o.program + ": no such file";
  } else {
    *error = "unknown program '" + o.program + "': use one of " + dosrun::DosProgramNames() + ", or a path";
  }
  return path.string();
}

// The runner's resident part, among the files the runner brings to a run.
std::string ResidentPart() { return dosrun::RunnerFile(dosrun::protocol::ResidentFile).string(); }

// Returns 0 or the exit code 1, after naming the first tool that is missing. For DOSBox-X the
// other two arguments play no part, as it needs neither an X server nor xdotool.
int CheckTools(bool dosboxX, bool window, bool keys) {
  if (dosboxX) {
    std::string missing;
    if (!dosrun::DosboxXInstalled(&missing)) {
      std::cerr << dosrun::Here().command << ": " << missing << " is not installed ("
                << (dosrun::Here().installed ? "npm install emulators@8.4.2 in a folder, and OXBOW_EMULATORS=FOLDER/node_modules/emulators"
                                             : "bash scripts/install-deps.sh installs it")
                << ")\n";
      return 1;
    }
    return 0;
  }
  // Only what this run uses is asked for: a window without keys needs dosbox alone, a headless run
  // with keys needs Xvfb and xdotool too.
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

// Goes from options to a RunRequest and hands it to the session. Whatever can be refused is
// refused here, while no emulator is running; the order puts checks of the request before checks
// of the machine, so a bad option is reported even where the tools are not installed.
int main(int argc, char** argv) {
  // What a killed run left (its folder, its X server's lock) goes before anything else.
  dosrun::CleanUpAfterKilledRuns();
  Options o;
  Cli cli;
  if (int code = cli.Parse(argc, argv, o); code != 0) return code < 0 ? 0 : code;

  // DosboxX keeps its request by reference, not as a copy; this one lives until RunInEmulator has
  // returned.
  dosrun::RunRequest request;
  std::string error;
  request.executable = Executable(o, &error);
  bool known = dosrun::FindDosProgram(o.program).has_value();
  // One error is let through: with --check-options, a known program whose executable is not in the
  // named build tree yet. A wrong path or an unknown name still ends here.
  if (!error.empty() && !(o.checkOnly && known && !o.dosBuild.empty())) return cli.Fail(error);
  // Comes before the key script, ports and tools are looked at, so the path can be asked for on a
  // machine without an emulator.
  if (o.which) {
    std::cout << request.executable << "\n";
    return 0;
  }
  // "build/relay.exe" becomes "RELAY.EXE", the form the name check below expects.
  request.dosName = Upper(fs::path(request.executable).filename().string());
  if (!IsDosExecutableName(request.dosName))
    return cli.Fail(request.executable + ": not a DOS executable name (8.3, ending in .EXE or .COM)");
  // Each argument counts one more than its size, for the space before it: "x" and "/v" make 2 + 3
  // = 5.
  std::size_t commandLength = 0;
  for (const std::string& arg : o.arguments) {
    // The program is started from a batch, where a line end would cut the command short and the
    // other three would be read as redirection or a pipe.
    if (arg.find_first_of("\r\n|<>") != std::string::npos)
      return cli.Fail("the DOS command line cannot hold line ends or the characters | < >");
    commandLength += arg.size() + 1;
  }
  if (commandLength > DosCommandMax) return cli.Fail("the DOS command line is longer than 126 characters");
  request.dosArguments = o.arguments;

  bool x = o.emulator == "dosbox-x";
  // The whole script is checked now, one action at a time (a script of a million keys takes
  // the memory of one), and typed in pieces of the same kind during the run.
  std::string keysName = o.keysFileGiven ? "--keys-file " + o.keysFile : "--keys";
  hosttools::KeyScriptReader reader(o.keys, IsPrinterCommand);
  // The loop ends both at the script's end and at a mistake in it, so reader.Error() has to be
  // asked afterwards. Actions before the mistake have been counted by then, which does no harm
  // because the request is given up.
  while (std::optional<hosttools::ScriptAction> action = reader.Next()) {
    std::string where = std::to_string(action->line) + ":" + std::to_string(action->column);
    if (action->kind == hosttools::ScriptAction::Kind::Command)
      return cli.Fail(keysName + ": key script " + where + ": <" + action->command + ">: " +
                      (x ? "DOSBox-X's printer port is always ready" : "DOSBox has no printer port"));
    if (action->kind == hosttools::ScriptAction::Kind::Dump && o.screenDump.empty())
      return cli.Fail(keysName + ": key script " + where + ": <dump> needs --screen-dump FILE to name the dumps");
    // The count goes into the request for the emulator's configuration and is held against
    // MaxScreens after the loop.
    if (action->kind == hosttools::ScriptAction::Kind::Dump) ++request.dumps;
    // Decides whether DOSBox needs xdotool: a script of waits alone sets scriptHasActions but not
    // this.
    if (action->kind == hosttools::ScriptAction::Kind::Key) request.scriptHasKeys = true;
    request.scriptHasActions = true;
  }
  if (reader.Error()) return cli.Fail(keysName + ": key script " + hosttools::Describe(*reader.Error()));
  if (request.dumps > dosrun::protocol::MaxScreens)
    return cli.Fail(keysName + ": the key script has " + std::to_string(request.dumps) + " <dump>s; at most " +
                    std::to_string(dosrun::protocol::MaxScreens) + " are kept in an emulator");
  // The script is moved because it can be large. The reader was built on o.keys, so this must stay
  // after its last use; neither is read again below.
  request.keys = std::move(o.keys);

  // The specification is parsed before its peer is checked, since CheckSerialPeer works on the
  // parsed form. Port numbers in messages count from 1, the array from 0.
  for (int i = 0; i < 2; ++i) {
    if (std::string why = dosrun::ParseSerialSpec(o.serial[i], x, &request.serial[i]); !why.empty())
      return cli.Fail("--serial" + std::to_string(i + 1) + " " + why);
    // A peer's name that does not resolve, or a port taken, is said now, as the hosted
    // programs say it.
    if (std::string why = dosrun::CheckSerialPeer(request.serial[i]); !why.empty())
      return cli.Fail("--serial" + std::to_string(i + 1) + " " + o.serial[i] + ": " + why);
  }
  // The dump is created now, so that a path that cannot be written is said before the run.
  if (!o.screenDump.empty() && !hosttools::WriteWholeFile(o.screenDump, "", &error)) return cli.Fail("--screen-dump: " + error);

  request.emulator = x ? dosrun::EmulatorKind::DosboxX : dosrun::EmulatorKind::Dosbox;
  // Drops the 5 characters of "file:". CheckPrinter let only "none" and that form through, so the
  // cut is within the text.
  if (o.printer != "none") request.printerFile = o.printer.substr(5);
  // The files are made now, so that a path that cannot be written is said before the run.
  std::vector<std::pair<std::string, std::string>> files = {{"--printer", request.printerFile}};
  // A port that names no file leaves its path empty and is passed over in the loop.
  for (int i = 0; i < 2; ++i) files.push_back({"--serial" + std::to_string(i + 1), request.serial[i].path});
  for (const auto& [option, path] : files) {
    if (path.empty()) continue;
    // Opening for appending creates a missing file but leaves an existing one's bytes alone, in
    // keeping with DosboxX, which appends the device's output when it delivers it.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) return cli.Fail(option + ": cannot write " + path);
  }
  // Its absence is a fault of the installation and not of the options, hence exit code 1 and no
  // hint at --help.
  request.resident = ResidentPart();
  if (!fs::is_regular_file(request.resident)) {
    std::cerr << dosrun::Here().command << ": the runner's resident part is missing (" << request.resident
              << "; the build makes it with the runner)\n";
    return 1;
  }
  // Check has let only three names through, so the last branch can only be "none".
  request.display = o.display == "window"     ? dosrun::Display::Window
                    : o.display == "terminal" ? dosrun::Display::Terminal
                                              : dosrun::Display::None;
  request.window = request.display == dosrun::Display::Window;
  request.keyIntervalMs = o.keyIntervalMs;
  request.screenDump = o.screenDump;
  request.timeoutSeconds = o.timeoutSeconds;
  request.cycles = o.cycles;
  // The terminal display counts as keys even without a script, because what is typed there has to
  // reach the emulated keyboard.
  if (int code = CheckTools(x, request.window, request.scriptHasKeys || request.display == dosrun::Display::Terminal);
      code != 0)
    return code;
  if (std::string why = dosrun::CheckRunFolderPlace(); !why.empty()) return cli.Fail(why);
  // Placed after the last check, so that 0 means the run may go ahead. The dump, printer and
  // serial files named by the options have been created by this point.
  if (o.checkOnly) return 0;
  // Caught only from here on: until now a signal may simply end the runner, as no emulator has
  // been started. It must precede RunInEmulator, whose result becomes the exit code.
  dosrun::CatchStopSignals();
  return dosrun::RunInEmulator(request);
}
