// The virtual PC's options, the same for every program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "virtualpc/host/host_context.h"
#include "hosttools/key_script.h"
#include "hosttools/option_checks.h"
#include "virtualpc/host/power_switch.h"
#include "virtualpc/host/options.h"
#include "virtualpc/host/known_commands.h"

#include "virtualpc/devices/printer_backend.h"
#include "virtualpc/devices/uart.h"

namespace pc {

using namespace hosttools;
namespace {

// Every refusal goes out with this code through fail below. The help text writes the same 2 in its
// exit code list by hand, so the two must change together.
constexpr int UsageError = 2;

// "X.Y" as DOS reports it: major in the high byte, minor in the low; a one-digit minor is
// tenths, as DOS 3.1 reports minor 10.
std::string ParseDosVersion(const std::string& text, std::uint16_t* version) {
  // One message serves every rejected form, and the caller puts the option and the given text in
  // front of it.
  const char* bad = "must be X.Y with X from 2 to 99 and Y one or two digits, as in 3.1 or 6.22";
  std::size_t dot = text.find('.');
  // The dot's position is also the length of the major part, so this allows one or two digits:
  // "6.22" has it at 1, while ".5" and "100.0" are refused.
  if (dot == std::string::npos || dot == 0 || dot > 2) return bad;
  std::string major = text.substr(0, dot), minor = text.substr(dot + 1);
  if (minor.empty() || minor.size() > 2) return bad;
  // A second dot, a sign or a space ends here, as in "3.1.". After this loop both parts are one or
  // two digits, so std::stoi below can neither throw nor overflow.
  for (char c : major + minor)
    if (c < '0' || c > '9') return bad;
  int majorValue = std::stoi(major), minorValue = std::stoi(minor);
  // "3.1" becomes minor 10 and is stored as 3 * 256 + 10 = 778, the same as "3.10". "3.01" has two
  // digits and keeps minor 1.
  if (minor.size() == 1) minorValue *= 10;
  // Only the lower bound needs a test, because two digits cannot exceed 99.
  if (majorValue < 2) return bad;
  *version = std::uint16_t(majorValue * 256 + minorValue);
  // An empty string means success, and *version is written only on this path.
  return {};
}

// A whole decimal number from low to high; no sign, no spaces, no fraction.
bool ParseWhole(const std::string& text, unsigned long long low, unsigned long long high,
                unsigned long long* value) {
  // Nineteen digits reach at most 9999999999999999999, which fits in 64 bits, so the sum below
  // cannot wrap. Leading zeros count towards the limit.
  if (text.empty() || text.size() > 19) return false;
  unsigned long long parsed = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    parsed = parsed * 10 + unsigned(c - '0');
  }
  // Both bounds are included. On failure *value keeps what it had.
  if (parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// Stands until SetProgramName is called, for a machine powered on without going through the
// options.
const char* currentProgramName = "oxbow";

}  // namespace

// Keeps the pointer, not a copy, so the text must live as long as messages may still name the
// program.
void SetProgramName(const char* name) { currentProgramName = name; }
const char* ProgramName() { return currentProgramName; }

// Runs for the options and again in PowerOn, which also accepts a configuration built without
// them. It needs the final keys and screenDump, so both must be set before the call.
std::string CheckKeyScript(const MachineConfig& config) {
  // Checked without building the actions: the machine builds them once when it starts.
  ParsedKeyScript checked = CheckKeyScriptText(config.keys, IsKnownScriptCommand);
  if (checked.error) return "key script " + Describe(*checked.error);
  // Any action the check hands back is treated as a <dump>. The first one gives the line and
  // column of the message, because without a dump file there is no base name for FILE.1, FILE.2
  // and so on.
  if (config.screenDump.empty() && !checked.actions.empty()) {
    const ScriptAction& dump = checked.actions.front();
    return "key script " + std::to_string(dump.line) + ":" + std::to_string(dump.column) +
           ": <dump> needs --screen-dump FILE to name the dumps";
  }
  return {};
}

// The help, within 80 columns: each option with the name of its value, its accepted forms
// and its default; then the exit codes of the machine's own.
std::string MachineHelp(const char* programName, const char* description) {
  // The key script limit is spliced in from its constant, but the other ranges and defaults are
  // plain text and must be kept in step with the checks in ParseMachineOptions. The
  // --deterministic-timer flag is not listed.
  std::string help = std::string(description) + "\nUsage: " + programName + " [OPTIONS]\n\n";
  help += R"(Options:
  -h, --help            show this help and end
  --display MODE        terminal: draw the PC's screen in this terminal;
                        none: draw nothing, the key script is the keyboard.
                        Default: terminal when standard output is a terminal,
                        none otherwise
  --keys SCRIPT         key script typed into the program, for example
                        'dir<Enter><wait 1s><dump>'
  --keys-file FILE      read the key script from FILE (not with --keys); at
                        most )" + std::to_string(MaxKeyScriptBytes) + R"( bytes
  --key-interval MS     milliseconds after each key of the script, 0 to 60000
                        (default 30)
  --screen-dump FILE    write the last screen to FILE, and each <dump> of the
                        script to FILE.1, FILE.2, ...
  --transcript FILE     record the program's standard output in FILE (UTF-8)
  --serial1 SPEC        host side of COM1 and COM2, one of:
  --serial2 SPEC          none           no port (the default)
                          loopback       what is sent comes back
                          pty            a pseudo-terminal; its path is shown
                          tcp:HOST:PORT  connect to a TCP server
                          tcp-listen:HOST:PORT  wait for a TCP peer
                          PATH           a serial device, as /dev/ttyS0
  --printer SPEC        host side of the printer port, one of:
                          none           no printer (the default)
                          file:PATH      append the printed bytes to PATH
                          cmd:COMMAND    send the printed bytes to COMMAND
                        then any of ,cps=N (characters a second, 1 to
                        1000000) ,paper-out ,error (the printer starts so)
  --dos-version X.Y     DOS version the machine reports, 2.0 to 99.99
                        (default 6.22; 3.1 is 3.10)
  --heap BYTES          bytes of the run time's heap, 4096 to 2147483647
                        (default 16777216)
  --timeout SECONDS     end the program after SECONDS, 0 to 1000000000
                        (default 0: never)

Exit codes: the program's own, or
  2    a bad option or value; nothing ran
  124  ended by --timeout
  130  ended from the terminal with Ctrl-] q
  255  ended by SIGINT, SIGTERM or SIGHUP from outside
)";
  return help;
}

bool ParseMachineOptions(int argc, char** argv, const char* programName, const char* description,
                         MachineConfig& config, int* exitCode) {
  SetProgramName(programName);
  CLI::App app(description, programName);
  app.set_help_flag();  // the help is our own, within 80 columns
  bool help = false;
  app.add_flag("-h,--help", help);

  // The default depends on where standard output goes, so a piped run gets none without being
  // asked.
  std::string display = isatty(STDOUT_FILENO) ? "terminal" : "none";
  // Numbers arrive as text so that the checks below decide the accepted forms and word the
  // refusal. An empty string leaves the value already in config.
  std::string keysFile, dosVersion, keyInterval, heap, timeout;
  bool deterministic = false;
  app.add_option("--display", display);
  auto* keys = app.add_option("--keys", config.keys);
  auto* keysFileOption = app.add_option("--keys-file", keysFile)->excludes(keys);
  app.add_option("--key-interval", keyInterval);
  app.add_option("--screen-dump", config.screenDump);
  app.add_option("--transcript", config.transcript);
  app.add_option("--serial1", config.serial1);
  app.add_option("--serial2", config.serial2);
  app.add_option("--printer", config.printer);
  app.add_option("--dos-version", dosVersion);
  app.add_option("--heap", heap);
  app.add_option("--timeout", timeout);
  // For tests: the timer ticks only on request.
  app.add_flag("--deterministic-timer", deterministic);

  // Returns false so that each check can end the parse with a single return statement.
  auto fail = [&](const std::string& message) {
    std::cerr << programName << ": " << message << "\nRun with --help for more information.\n";
    *exitCode = UsageError;
    return false;
  };
  try {
    // Writes straight into the bound fields of config, so a later refusal can leave config partly
    // changed.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return fail(error.what());
  }
  // Comes before the value checks: --help together with --heap 5 prints the help and exits with 0.
  if (help) {
    std::cout << MachineHelp(programName, description);
    *exitCode = 0;
    return false;
  }

  if (display != "terminal" && display != "none")
    return fail("--display " + display + ": expected terminal or none");
  unsigned long long whole = 0;
  if (!keyInterval.empty()) {
    if (!ParseWhole(keyInterval, 0, 60000, &whole))
      return fail("--key-interval " + keyInterval + ": expected milliseconds, a whole number from 0 to 60000");
    config.keyIntervalMs = unsigned(whole);
  }
  if (!heap.empty()) {
    if (!ParseWhole(heap, MinHeapBytes, MaxHeapBytes, &whole))
      return fail("--heap " + heap + ": expected bytes, a whole number from " + std::to_string(MinHeapBytes) +
                  " to " + std::to_string(MaxHeapBytes));
    config.heapBytes = std::size_t(whole);
  }
  if (!timeout.empty()) {
    if (std::string why = ParseTimeout(timeout, &config.timeoutSeconds); !why.empty())
      return fail("--timeout " + timeout + ": " + why);
  }
  config.display = display == "terminal" ? Display::Terminal : Display::None;
  // Only an explicit --display terminal can fail here, since the default has already asked the
  // same question.
  if (config.display == Display::Terminal && !isatty(STDOUT_FILENO))
    return fail("--display terminal needs a terminal on standard output");
  // Only ever switches the setting on, so a caller's own true survives when the flag is absent.
  if (deterministic) config.deterministicTimer = true;
  if (!dosVersion.empty()) {
    if (std::string why = ParseDosVersion(dosVersion, &config.dosVersion); !why.empty())
      return fail("--dos-version " + dosVersion + ": " + why);
  }
  for (auto [name, spec] : {std::pair{"--serial1", &config.serial1}, std::pair{"--serial2", &config.serial2}}) {
    if (std::string why = CheckSerialSpec(*spec); !why.empty()) return fail(std::string(name) + " " + *spec + ": " + why);
  }
  {
    // The parsed result is thrown away. This is only a check, and StartPrinter gets the
    // configuration again at power-on.
    PrinterSpec spec;
    if (std::string why; !ParsePrinterSpec(config.printer, spec, why)) return fail("--printer: " + why);
  }
  // Asks whether the option was given, not whether its value is empty. The file's contents replace
  // config.keys, so the check below covers both sources.
  if (keysFileOption->count() > 0) {
    if (std::string why = ReadKeyFile(keysFile, &config.keys); !why.empty()) return fail("--keys-file: " + why);
  }
  if (std::string why = CheckKeyScript(config); !why.empty())
    return fail((keysFile.empty() ? std::string("--keys: ") : "--keys-file " + keysFile + ": ") + why);
  *exitCode = 0;
  // Makes ReportHeadlessEnd show the screen's last lines even when the exit code is 0.
  config.reportEnd = true;
  return true;
}

}  // namespace pc
