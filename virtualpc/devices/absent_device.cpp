// The virtual PC's note of an absent device: a device message naming the option that
// would attach one, since the usual cause is a run started without it.
#include <cstring>
#include <string>

#include "virtualpc/panel/device_messages.h"
#include "port/machine/notice.h"

namespace pc {

namespace {

struct AbsentDeviceOption {
  const char* device;
  const char* option;
};
constexpr AbsentDeviceOption Options[] = {{"COM1", "--serial1"}, {"COM2", "--serial2"}};

const char* OptionFor(const char* device) {
  for (const AbsentDeviceOption& entry : Options)
    if (std::strcmp(entry.device, device) == 0) return entry.option;
  return nullptr;
}

}  // namespace

void NoteAbsentDevice(const char* device) {
  std::string text = std::string(device) + ": the program opened a port this machine does not have";
  if (const char* option = OptionFor(device)) text += " (start it with " + std::string(option) + " SPEC)";
  DeviceMessage(text);
}

}  // namespace pc
