// Power-on of the serial ports: one UART per configured backend, its base address in the
// BIOS data area (0 for an absent port), its device thread started.
#include <memory>
#include <stdexcept>

#include "virtualpc/devices/lowmem.h"
#include "virtualpc/devices/uart_model.h"

namespace pc {

namespace {

struct PortSlot {
  const char* name;
  Word base;
  int irq;
  Word bdaOffset;
};
constexpr PortSlot Slots[2] = {{"COM1", Com1Base, Com1Irq, BdaCom1Base}, {"COM2", Com2Base, Com2Irq, BdaCom2Base}};

std::unique_ptr<Uart> Ports[2];

}  // namespace

void SerialPowerOn(const MachineConfig& config) {
  SerialPowerOff();
  const std::string* specs[2] = {&config.serial1, &config.serial2};
  // Open every backend before attaching anything, so a failure leaves no half-made port.
  std::unique_ptr<SerialBackend> backends[2];
  for (int i = 0; i < 2; ++i) {
    if (*specs[i] == "none") continue;
    std::string problem = CheckSerialSpec(*specs[i]);
    if (!problem.empty()) throw std::runtime_error(std::string("--serial") + char('1' + i) + ": " + problem);
    backends[i] = MakeSerialBackend(*specs[i], Slots[i].name);
  }
  for (int i = 0; i < 2; ++i) {
    const PortSlot& slot = Slots[i];
    if (!backends[i]) {
      SetLowWord(BiosDataSegment, slot.bdaOffset, 0);
      continue;
    }
    Ports[i] = std::make_unique<Uart>(slot.base, slot.irq, slot.name, std::move(backends[i]));
    AttachPorts(slot.base, UartPortCount, Ports[i].get());
    SetLowWord(BiosDataSegment, slot.bdaOffset, slot.base);
    Ports[i]->Start();
  }
}

void SerialPowerOff() {
  for (int i = 0; i < 2; ++i) {
    if (!Ports[i]) continue;
    Ports[i]->Stop();
    AttachPorts(Slots[i].base, UartPortCount, nullptr);
    Ports[i].reset();
  }
}

SerialCounters SerialPortCounters(int com) {
  if (com < 1 || com > 2 || !Ports[com - 1]) return {};
  return Ports[com - 1]->Counters();
}

}  // namespace pc
