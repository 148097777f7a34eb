// Host ends of a serial line: where a UART's bytes go and come from.
//
// A backend lives on its UART's device thread (all of its calls come from there, except
// construction), so it may block on nothing: every descriptor it hands out is
// non-blocking and is waited on by the device thread's poll.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pc {

using SerialClock = std::chrono::steady_clock;

// The line as the program has programmed it.
struct SerialLine {
  unsigned divisor = 12;      // 1..65536; 115200 / divisor baud
  std::uint8_t lcr = 0x03;    // data bits, stop bits and parity as in the LCR
};

class SerialBackend {
 public:
  virtual ~SerialBackend() = default;

  // Bytes sent are received again at once, without any descriptor.
  virtual bool Loopback() const { return false; }
  // The descriptor carrying the peer's bytes both ways; -1 while there is no peer.
  virtual int DataFd() const = 0;
  // Descriptors the backend waits on for itself (a listening socket, a connect under way).
  virtual void AddWaits(std::vector<pollfd>& waits) { (void)waits; }
  virtual void OnWaitReady(const pollfd& ready) { (void)ready; }
  // A moment at which OnDeadline wants calling (a retry), if any.
  virtual std::optional<SerialClock::time_point> Deadline() const { return std::nullopt; }
  virtual void OnDeadline() {}
  // The peer has gone: the data descriptor reported end of file or an error, or the peer
  // reset (PeerReset). dropped is what it had sent that the line had not yet taken, which
  // went with it (none after a plain end of file: that peer's bytes are all delivered).
  virtual void PeerGone(std::uint64_t dropped) { (void)dropped; }
  // True once after OnWaitReady saw the peer leave without the data descriptor telling (a
  // pty whose slave its last other holder closed): the UART then drops what that peer had
  // sent and the line had not taken, and calls PeerGone.
  virtual bool PeerLeftQuietly() { return false; }
  // The program changed the rate or the line format.
  virtual void ApplyLine(const SerialLine& line) { (void)line; }
};

// The device message's note of what a leaving peer's bytes came to ("" when none).
std::string DroppedNote(std::uint64_t dropped);

// The backend a --serialN value names (see CheckSerialSpec); throws std::runtime_error
// with a message for the user when it cannot be opened. portName ("COM1") prefixes the
// device messages.
std::unique_ptr<SerialBackend> MakeSerialBackend(const std::string& spec, const std::string& portName);

// Put every host tty line back in the modes it had when it was opened. Async-signal-safe:
// the emergency restore of a fatal end calls it; closing a line does the same for it.
void RestoreSerialTtys();

// Split "HOST:PORT", "HOST:" or ":PORT"/"PORT" forms; an empty host is the loopback address.
struct HostPort {
  std::string host;
  std::string port;
};
std::optional<HostPort> ParseHostPort(const std::string& text);

}  // namespace pc
