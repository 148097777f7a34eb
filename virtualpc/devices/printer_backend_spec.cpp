// Parsing of --printer values and of the command line a cmd: printer runs.
#include <charconv>

#include "virtualpc/devices/printer_backend.h"

namespace pc {
namespace {

constexpr unsigned MaxCps = 1000000;

// Returns false so that a caller can report and leave in a single return statement. The message
// quotes the whole --printer value, not just the option at fault.
bool Fail(std::string& error, std::string_view text, const std::string& why) {
  error = "printer '" + std::string(text) + "': " + why;
  return false;
}

// The number must fill the whole value: from_chars takes no blanks or plus sign and stops at the
// first non-digit, so "300x" is refused by the end check. A number too large for unsigned is
// reported through ec. On failure cps keeps its old value.
bool ParseCps(std::string_view value, unsigned& cps) {
  unsigned parsed = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
  if (ec != std::errc() || end != value.data() + value.size() || parsed == 0 || parsed > MaxCps)
    return false;
  cps = parsed;
  return true;
}

// One option after a comma; false with error set when it is not one we know.
bool ApplyOption(std::string_view option, std::string_view text, PrinterSpec& spec,
                 std::string& error) {
  constexpr std::string_view cpsPrefix = "cps=";
  if (option == "paper-out") {
    spec.paperOut = true;
  } else if (option == "error") {
    spec.ioError = true;
  } else if (option.substr(0, cpsPrefix.size()) == cpsPrefix) {
    if (!ParseCps(option.substr(cpsPrefix.size()), spec.cps))
      return Fail(error, text,
                  "the speed in '" + std::string(option) + "' must be a whole number from 1 to " +
                      std::to_string(MaxCps));
  } else {
    return Fail(error, text,
                "unknown option '" + std::string(option) + "' (known: cps=N, paper-out, error)");
  }
  return true;
}

}  // namespace

// Works on a local copy, so the caller's spec is untouched when any part is refused. "none" must
// stand alone: "none,error" matches no form and fails.
bool ParsePrinterSpec(std::string_view text, PrinterSpec& spec, std::string& error) {
  PrinterSpec parsed;
  if (text == "none") {
    spec = parsed;
    return true;
  }
  std::string_view rest;
  if (text.substr(0, 5) == "file:") {
    parsed.kind = PrinterSpec::Kind::File;
    rest = text.substr(5);
  } else if (text.substr(0, 4) == "cmd:") {
    parsed.kind = PrinterSpec::Kind::Command;
    rest = text.substr(4);
  } else {
    return Fail(error, text, "expected none, file:PATH or cmd:COMMAND");
  }

  // The target ends at the first comma; everything after it is options.
  std::size_t comma = rest.find(',');
  // Without a comma, substr gets npos and takes all of rest. A command cannot hold a comma:
  // "cmd:lp -o a,b" gives the target "lp -o a" and an option "b", which is refused.
  parsed.target = std::string(rest.substr(0, comma));
  if (parsed.kind == PrinterSpec::Kind::File && parsed.target.empty())
    return Fail(error, text, "the file name is missing");
  // Splitting first makes a command of nothing but blanks count as missing too.
  if (parsed.kind == PrinterSpec::Kind::Command && SplitCommandLine(parsed.target).empty())
    return Fail(error, text, "the command is missing");

  // A trailing comma yields one empty option, which ApplyOption refuses. When cps= is repeated,
  // the last one wins.
  while (comma != std::string_view::npos) {
    rest = rest.substr(comma + 1);
    comma = rest.find(',');
    if (!ApplyOption(rest.substr(0, comma), text, parsed, error)) return false;
  }
  spec = parsed;
  return true;
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !blank(line[i])) ++i;
    // Trailing blanks leave start equal to i, so no empty word is added. Quotes have no special
    // meaning here.
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

}  // namespace pc
