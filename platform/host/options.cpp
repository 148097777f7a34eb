// The virtual PC's options, the same for every program.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "platform/host/hostcontext.h"
#include "platform/host/keyscript.h"
#include "platform/host/machine.h"
#include "platform/host/options.h"
#include "platform/host/scriptcommands.h"

#include "platform/devices/printer_backend.h"
#include "platform/devices/uart.h"

namespace pc {
namespace {

constexpr int kUsageError = 2;

// "X.Y" as DOS reports it: major in the high byte, minor in the low; a one-digit minor is
// tenths, as DOS 3.1 reports minor 10.
std::string ParseDosVersion(const std::string& text, std::uint16_t* version) {
  const char* bad = "must be X.Y with X from 2 to 99 and Y one or two digits, as in 3.1 or 6.22";
  std::size_t dot = text.find('.');
  // A dot at index 1 or 2 means a major of one or two digits; with the digit check below,
  // std::stoi can neither throw nor overflow.
  if (dot == std::string::npos || dot == 0 || dot > 2) return bad;
  std::string major = text.substr(0, dot), minor = text.substr(dot + 1);
  if (minor.empty() || minor.size() > 2) return bad;
  // This also rejects a second dot, which lands in the minor: "6.2." leaves "2." there.
  for (char c : major + minor)
    if (c < '0' || c > '9') return bad;
  int majorValue = std::stoi(major), minorValue = std::stoi(minor);
  // "3.1" gives minor 10 and the word 3 * 256 + 10 = 778; "3.01" has two digits and stays at minor
  // 1.
  if (minor.size() == 1) minorValue *= 10;
  if (majorValue < 2) return bad;
  *version = std::uint16_t(majorValue * 256 + minorValue);
  return {};
}

// Returns an empty string on success, otherwise the reason; *text is assigned only on success.
// Binary mode keeps the file's bytes as they are.
std::string ReadKeyFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read " + path + ": " + std::strerror(errno);
  std::ostringstream contents;
  contents << in.rdbuf();
  if (in.bad()) return "cannot read " + path;
  *text = contents.str();
  return {};
}

// Only the pointer is kept, so the string given to SetProgramName must outlive every use of
// ProgramName().
const char* gProgramName = "oxbow";

}  // namespace

void SetProgramName(const char* name) { gProgramName = name; }
const char* ProgramName() { return gProgramName; }

// Parses the script only to find mistakes and drops the result. An empty return means it is usable
// with this configuration, so config.screenDump must already be final.
std::string CheckKeyScript(const MachineConfig& config) {
  ParsedKeyScript parsed = ParseKeyScript(config.keys, IsKnownScriptCommand);
  if (parsed.error) return "key script " + Describe(*parsed.error);
  if (config.screenDump.empty()) {
    for (const ScriptAction& action : parsed.actions) {
      if (action.kind == ScriptAction::Kind::Dump)
        return "key script " + std::to_string(action.line) + ":" + std::to_string(action.column) +
               ": <dump> needs --screen-dump FILE to name the dumps";
    }
  }
  return {};
}

// True means run the program. False means end with *exitCode: 0 after --help, kUsageError after a
// mistake. Options write straight into config, whose incoming values serve as defaults, so a
// failed call may leave it partly changed.
bool ParseMachineOptions(int argc, char** argv, const char* programName, const char* description,
                         MachineConfig& config, int* exitCode) {
  SetProgramName(programName);
  CLI::App app(description, programName);
  app.get_formatter()->column_width(26);

  std::string display = isatty(STDOUT_FILENO) ? "terminal" : "none";
  // These are held as text and resolved after parsing, when a failure can be reported with the
  // option's name.
  std::string keysFile, dosVersion;
  bool deterministic = false;
  app.add_option("--display", display, "terminal: draw the PC's screen in this terminal; none: draw nothing "
                                       "(the default when standard output is not a terminal)")
      ->check(CLI::IsMember({"terminal", "none"}))
      ->default_str(display);
  auto* keys = app.add_option("--keys", config.keys, "key script typed into the program, e.g. 'dir<Enter><wait 1s><dump>'");
  app.add_option("--keys-file", keysFile, "read the key script from FILE")->excludes(keys);
  app.add_option("--key-interval", config.keyIntervalMs, "milliseconds between two keys of the script")
      ->check(CLI::Range(0u, 60000u))
      ->default_val(config.keyIntervalMs);
  app.add_option("--screen-dump", config.screenDump, "write the final screen to FILE, and each <dump> of the "
                                                     "script to FILE.1, FILE.2, ...");
  app.add_option("--transcript", config.transcript, "record all the program's standard output in FILE (UTF-8)");
  app.add_option("--serial1", config.serial1, "backend of COM1 (none by default)")->default_str(config.serial1);
  app.add_option("--serial2", config.serial2, "backend of COM2 (none by default)")->default_str(config.serial2);
  app.add_option("--printer", config.printer, "backend of the printer port (none by default)")
      ->default_str(config.printer);
  app.add_option("--dos-version", dosVersion, "DOS version the machine reports, X.Y (default 6.22)");
  app.add_option("--heap", config.heapBytes, "bytes of the run time's heap")
      ->check(CLI::Range(std::size_t(MinHeapBytes), std::size_t(MaxHeapBytes)))
      ->default_val(config.heapBytes);
  app.add_option("--timeout", config.timeoutSeconds, "end the program after SECONDS with exit code 124 (0: never)")
      ->check(CLI::NonNegativeNumber);
  // For tests: the timer ticks only on request.
  app.add_flag("--deterministic-timer", deterministic)->group("");

  // Returning false lets each check below report and leave in a single return statement.
  auto fail = [&](const std::string& message) {
    std::cerr << programName << ": " << message << "\nRun with --help for more information.\n";
    *exitCode = kUsageError;
    return false;
  };
  // CLI11 signals --help by an exception derived from ParseError, so the CallForHelp handler has
  // to come first; otherwise help would end as a usage error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    *exitCode = 0;
    return false;
  } catch (const CLI::ParseError& error) {
    return fail(error.what());
  }

  config.display = display == "terminal" ? Display::Terminal : Display::None;
  // Only an explicit --display terminal can fail here, since the default is already "none" when
  // output is redirected.
  if (config.display == Display::Terminal && !isatty(STDOUT_FILENO))
    return fail("--display terminal needs a terminal on standard output");
  // The flag can only switch the mode on; a caller that set it in config beforehand keeps it.
  if (deterministic) config.deterministicTimer = true;
  // Without the option, the version already in config stands.
  if (!dosVersion.empty()) {
    if (std::string why = ParseDosVersion(dosVersion, &config.dosVersion); !why.empty())
      return fail("--dos-version " + dosVersion + ": " + why);
  }
  // The pairs hold pointers into config, so each message can name the option and quote its value.
  for (auto [name, spec] : {std::pair{"--serial1", &config.serial1}, std::pair{"--serial2", &config.serial2}}) {
    if (std::string why = CheckSerialSpec(*spec); !why.empty()) return fail(std::string(name) + " " + *spec + ": " + why);
  }
  {
    // The parsed spec is discarded: this only rejects a bad value early, and config.printer stays
    // as text.
    PrinterSpec spec;
    if (std::string why; !ParsePrinterSpec(config.printer, spec, why)) return fail("--printer: " + why);
  }
  // The file's text replaces config.keys before the check below, so scripts from either option
  // pass through the same validation.
  if (!keysFile.empty()) {
    if (std::string why = ReadKeyFile(keysFile, &config.keys); !why.empty()) return fail("--keys-file: " + why);
  }
  // The prefix names the script's source, so an error in a file reads like "--keys-file FILE: key
  // script ...".
  if (std::string why = CheckKeyScript(config); !why.empty())
    return fail((keysFile.empty() ? std::string("--keys: ") : "--keys-file " + keysFile + ": ") + why);
  *exitCode = 0;
  return true;
}

}  // namespace pc
