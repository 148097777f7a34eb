// The I/O port bus: InPort/OutPort (port/io.h) reach the device models by port number.
#pragma once

#include "port/machine/io.h"

namespace pc {

// A device model answering a range of ports. Called on the CPU thread only.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual Byte In(Word port) = 0;
  virtual void Out(Word port, Byte value) = 0;
};

// Attach a device to ports first .. first + count - 1 (nullptr detaches them).
// Unattached ports read FFh and ignore writes, as an empty bus does.
void AttachPorts(Word first, Word count, PortDevice* device);

}  // namespace pc
