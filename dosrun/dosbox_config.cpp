/*
 * Checks serial port options and builds the configuration text for DOSBox and DOSBox-X.
 * ParseSerialSpec fills a SerialSpec or returns a message that names the forms the chosen emulator
 * accepts, and DosboxSerialValue turns such a spec into the text DosboxConfig places in its serial
 * section. Both configurations end in a batch that mounts two drives, starts the resident part and
 * runs the command unless that part reported failure. The functions only build strings and open no
 * file or connection themselves.
 */
#include "dosrun/dosbox_config.h"

#include <cstring>

#include "dosrun/resident/protocol.h"

namespace dosrun {
namespace {

constexpr const char* LoopbackAddress = "127.0.0.1";

// Takes decimal digits only, without sign or spaces. The limit of five characters keeps the value
// at 99999 or less, so the sum cannot overflow before the range check: "65535" passes, "65536" and
// "0" do not. *port is written only on success.
bool ParsePort(const std::string& text, unsigned* port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + unsigned(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  *port = value;
  return true;
}

// HOST:PORT, [HOST]:PORT or PORT alone; the host defaults to the loopback address.
bool ParseHostPort(const std::string& text, std::string* host, unsigned* port) {
  // For "[::1]:5000" the bracket closes at 4, so the host is "::1" and the port text starts at 6.
  std::string portText;
  if (!text.empty() && text[0] == '[') {
    std::size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    *host = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else if (std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    *host = text.substr(0, colon);
    // Splitting at the last colon leaves earlier ones in the host, so "::1:5000" also gives "::1"
    // and 5000.
    portText = text.substr(colon + 1);
  } else {
    host->clear();
    portText = text;
  }
  // Covers a bare port as well as ":5000" and "[]:5000".
  if (host->empty()) *host = LoopbackAddress;
  return ParsePort(portText, port);
}

}  // namespace

// *spec is reset first, so "none" needs no further work. A failed parse can leave it partly
// filled; use it only when the returned string is empty.
std::string ParseSerialSpec(const std::string& text, bool dosboxX, SerialSpec* spec) {
  *spec = SerialSpec{};
  if (text == "none") return {};
  const char* usable = dosboxX ? "use none or file:PATH" : "use none, tcp:HOST:PORT or tcp-listen:[HOST]:PORT";
  if (text.rfind("file:", 0) == 0) {
    if (!dosboxX) return "'" + text + "': DOSBox's serial port is a TCP null modem: " + usable;
    spec->kind = SerialSpec::Kind::File;
    spec->path = text.substr(5);
    if (spec->path.empty()) return "'" + text + "': expected file:PATH";
    return {};
  }
  for (auto [prefix, kind] : {std::pair{"tcp-listen:", SerialSpec::Kind::Listen}, std::pair{"tcp:", SerialSpec::Kind::Connect}}) {
    if (text.rfind(prefix, 0) == 0) {
      if (dosboxX)
        return "'" + text + "': DOSBox-X runs here without a network, and its serial port only sends, into a file: " + usable;
      spec->kind = kind;
      if (!ParseHostPort(text.substr(std::strlen(prefix)), &spec->host, &spec->port))
        return "'" + text + "': expected " + prefix + "HOST:PORT with a port of 1..65535";
      return {};
    }
  }
  if (text == "loopback" || text == "pty" || (!text.empty() && text[0] == '/'))
    return "'" + text + "': " +
           (dosboxX ? std::string("DOSBox-X's serial port only sends, into a file: ")
                    : std::string("DOSBox's serial port is a TCP null modem: ")) + usable;
  return "'" + text + "': unknown serial backend: " + usable;
}

// Connect and Listen give the same text, since DOSBox is the connecting side in both cases; the
// spec's own host and port do not appear in it.
std::string DosboxSerialValue(const SerialSpec& spec, unsigned connectPort) {
  if (spec.kind == SerialSpec::Kind::None) return "disabled";
  return std::string("nullmodem server:") + LoopbackAddress + " port:" + std::to_string(connectPort) + " transparent:1";
}

std::string DosboxConfig(const DosboxRun& run) {
  std::string text;
  text += "[sdl]\nfullscreen=false\nusescancodes=false\nautolock=false\nmapperfile=" + run.mapperFile + "\n";
  text += "[dosbox]\nmachine=svga_s3\nmemsize=16\n";
  text += "[render]\nframeskip=0\naspect=false\n";
  text += "[cpu]\ncore=normal\ncputype=386\ncycles=fixed " + std::to_string(run.cycles) + "\n";
  text += "[mixer]\nnosound=true\n[midi]\nmpu401=none\nmididevice=none\n";
  text += "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n";
  text += "[joystick]\njoysticktype=none\n";
  text += "[serial]\nserial1=" + run.serial[0] + "\nserial2=" + run.serial[1] + "\n";
  text += "[dos]\nxms=true\nems=false\numb=true\nkeyboardlayout=none\n";
  // The screen starts clear, as on a PC that boots into the program; the resident part
  // prints nothing unless it fails, and then the run ends.
  const std::string runner = std::string(1, protocol::RunnerDriveLetter) + ":\\";
  text += "[autoexec]\n@echo off\n";
  // The quotes let the host path contain spaces, and the redirection keeps mount's message off the
  // screen.
  text += "mount c \"" + run.folder + "\" > nul\n";
  text += "mount " + std::string(1, protocol::RunnerDriveLetter) + " \"" + run.runnerFolder + "\" > nul\n";
  text += "c:\ncls\n";
  text += runner + protocol::ResidentFile + " " + runner + " " + std::to_string(run.dumps) +
          (run.live ? std::string(" ") + protocol::LiveArgument : std::string()) + "\n";
  // "if errorlevel N" holds for N and anything above it. It has to follow the resident part
  // directly, before another program sets a new exit code.
  text += "if errorlevel " + std::to_string(protocol::ResidentFailed) + " exit\n";
  text += run.command + "\n";
  // Closes the emulator once the command returns, so the end of the DOSBox process marks the end
  // of the run.
  text += "exit\n";
  return text;
}

std::string DosboxXConfig(const DosboxXRun& run) {
  std::string text;
  text += "[sdl]\nusescancodes=false\n";
  // No banner: the screen starts clear, as on a PC that boots into the program (a cls in
  // the batch once crashed this build of the emulator).
  text += "[dosbox]\nmachine=svga_s3\nmemsize=16\nstartbanner=false\n";
  text += "[cpu]\ncore=normal\ncputype=386\ncycles=fixed " + std::to_string(run.cycles) + "\n";
  text += "[mixer]\nnosound=true\n[sblaster]\nsbtype=none\n[gus]\ngus=false\n[speaker]\npcspeaker=false\n";
  text += "[dos]\nxms=true\nems=false\numb=true\n";
  // An empty name turns the port off; otherwise the printed bytes are appended to the named file.
  text += "[parallel]\nparallel1=" +
          (run.printerFile.empty() ? std::string("disabled") : "file append:" + run.printerFile + " timeout:1000") + "\n";
  text += "[serial]\n";
  for (int i = 0; i < 2; ++i)
    text += "serial" + std::to_string(i + 1) + "=" +
            (run.serialFile[i].empty() ? std::string("disabled") : "file file:" + run.serialFile[i]) + "\n";
  const std::string letter(1, protocol::RunnerDriveLetter), runner = letter + ":\\";
  text += "[autoexec]\n@echo off\n";
  text += "mount c " + run.folder + " > nul\n";
  text += "mount " + letter + " " + run.runnerFolder + " > nul\n";
  text += "c:\n";
  text += runner + protocol::ResidentFile + " " + runner + " " + std::to_string(run.dumps) +
          (run.live ? std::string(" ") + protocol::LiveArgument : std::string()) + "\n";
  // Jumps to the label instead of leaving, so the done file is written after a failed start too.
  text += "if errorlevel " + std::to_string(protocol::ResidentFailed) + " goto done\n";
  text += run.command + "\n";
  text += ":done\n";
  // The file's existence is the signal; its content is just an empty line. The runner string
  // already ends in a backslash, so the name follows it directly.
  text += "echo.>" + runner + DosboxXDoneFile + "\n";
  return text;
}

}  // namespace dosrun
