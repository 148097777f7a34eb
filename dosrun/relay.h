// The host end of a DOSBox serial port. DOSBox's null modem can only listen on every
// address of the machine, and gives up on a peer that is not there when it starts; so
// DOSBox always connects to a relay of the runner on the loopback address, and the relay
// does what the hosted programs' TCP backends do: listen on the one address asked for and
// serve one peer at a time, or connect to a peer, retried every second while nobody
// answers. Bytes DOSBox sends while there is no peer are dropped; bytes from a peer wait
// until DOSBox is connected.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "dosrun/dosbox_config.h"

namespace dosrun {

class SerialRelay {
 public:
  SerialRelay() = default;
  SerialRelay(const SerialRelay&) = delete;
  SerialRelay& operator=(const SerialRelay&) = delete;
  ~SerialRelay();

  // Opens the loopback port DOSBox connects to (and the listener for a Listen spec);
  // empty on success, otherwise why not. portName names the port in messages: COM1.
  std::string Start(const SerialSpec& spec, const std::string& portName);
  unsigned DosboxPort() const { return dosboxPort_; }
  void Stop();

 private:
  void Run();
  bool ConnectPeer();
  void Pump(int from, int* to, bool fromPeer);
  void Say(const std::string& message) const;

  SerialSpec spec_;
  std::string portName_;
  int dosboxListen_ = -1, dosbox_ = -1, peerListen_ = -1, peer_ = -1;
  int stopPipe_[2] = {-1, -1};
  unsigned dosboxPort_ = 0;
  std::thread thread_;
};

}  // namespace dosrun
