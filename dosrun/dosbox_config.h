// DOSBox's configuration for one run: the machine, the serial ports and the batch lines
// that start the runner's resident part and then the program (dosrun/resident/protocol.h).
#pragma once

#include <string>

namespace dosrun {

// A serial port as the hosted programs name it (none, tcp:HOST:PORT, tcp-listen:[HOST]:PORT).
struct SerialSpec {
  enum class Kind { None, Connect, Listen } kind = Kind::None;
  std::string host;  // 127.0.0.1 when the --serialN value leaves it out
  unsigned port = 0;
};

// Empty when the --serialN value is valid for DOSBox, otherwise why not.
std::string ParseSerialSpec(const std::string& text, SerialSpec* spec);

struct DosboxRun {
  std::string folder;        // the host folder DOSBox mounts as C:, the program's alone
  std::string runnerFolder;  // the host folder of the runner's drive: the resident part, its files
  std::string command;       // the DOS command line, as typed at the prompt
  unsigned dumps = 0;        // screens the script captures
  std::string serial[2];     // DOSBox's own serialN= values
  unsigned cycles = 20000;   // instructions per emulated millisecond
  std::string mapperFile;    // DOSBox's key mapper file
};

// DOSBox's serialN= value for a port: disabled, or a null modem in transparent mode (a
// plain byte stream) that connects to the runner's relay on the loopback's connectPort.
std::string DosboxSerialValue(const SerialSpec& spec, unsigned connectPort);

std::string DosboxConfig(const DosboxRun& run);

}  // namespace dosrun
