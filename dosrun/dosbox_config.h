// DOSBox's configuration for one run: the machine, the serial ports and the batch lines
// that start the runner's resident part and then the program (dosrun/resident/protocol.h).
#pragma once

#include <string>

namespace dosrun {

// A serial port as the hosted programs name it (none, tcp:HOST:PORT, tcp-listen:[HOST]:PORT),
// or file:PATH, a port that only sends, into a file (DOSBox-X's).
struct SerialSpec {
  enum class Kind { None, Connect, Listen, File } kind = Kind::None;
  std::string host;  // 127.0.0.1 when the --serialN value leaves it out
  unsigned port = 0;
  std::string path = {};  // File: the host file the port's bytes are appended to
};

// Empty when the --serialN value is valid for the emulator, otherwise why not.
std::string ParseSerialSpec(const std::string& text, bool dosboxX, SerialSpec* spec);

struct DosboxRun {
  std::string folder;        // the host folder DOSBox mounts as C:, the program's alone
  std::string runnerFolder;  // the host folder of the runner's drive: the resident part, its files
  std::string command;       // the DOS command line, as typed at the prompt
  unsigned dumps = 0;        // screens the script captures
  bool live = false;         // the resident part writes the live screen
  std::string serial[2];     // DOSBox's own serialN= values
  unsigned cycles = 20000;   // instructions per emulated millisecond
  std::string mapperFile;    // DOSBox's key mapper file
};

// DOSBox's serialN= value for a port: disabled, or a null modem in transparent mode (a
// plain byte stream) that connects to the runner's relay on the loopback's connectPort.
std::string DosboxSerialValue(const SerialSpec& spec, unsigned connectPort);

std::string DosboxConfig(const DosboxRun& run);

// DOSBox-X's configuration: the same machine and batch, its printer and serial ports
// writing files of the emulator's own (empty names: the port is absent), and a last line
// that writes DONE.TXT on the runner's drive, which tells the driver that the batch is over
// (the emulator stays at its prompt after it).
struct DosboxXRun {
  std::string folder;          // the drives' folders in the emulator's file system
  std::string runnerFolder;
  std::string command;
  unsigned dumps = 0;
  bool live = false;
  unsigned cycles = 20000;
  std::string printerFile;     // LPT1's file; empty: no printer
  std::string serialFile[2];   // COM1's and COM2's files; empty: no port
};

inline constexpr char DosboxXDoneFile[] = "DONE.TXT";

std::string DosboxXConfig(const DosboxXRun& run);

}  // namespace dosrun
