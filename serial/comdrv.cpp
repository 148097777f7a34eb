// ComDrv: opening and closing a port, the receive interrupt, polled sending.
#include "serial/comdrv.h"

#include <bit>

#include "port/machine/bda.h"
#include "port/machine/io.h"
#include "port/machine/pic.h"
#include "port/runtime/dosunit.h"
#include "port/runtime/exit.h"
#include "port/machine/notice.h"

namespace comdrv {

std::uint8_t RxRing[RxRingSize];
volatile std::uint16_t RxHead = 0;
volatile std::uint16_t RxTail = 0;
std::uint16_t RxLast = RxLastPosition;
volatile std::uint16_t ComBase = 0;
std::uint8_t ComPortNo = 0;
pc::InterruptHandler SavedComVector = nullptr;
std::uint16_t ComBaseTable[PortCount];
volatile std::uint8_t RxArrived = 0;
volatile std::uint32_t RxDropped = 0;

namespace {

// UART register offsets and the interrupt controller's ports.
enum : std::uint16_t {
  DataRegister = 0,
  IntEnableRegister = 1,
  IntIdRegister = 2,
  LineControlRegister = 3,
  ModemControlRegister = 4,
  LineStatusRegister = 5,
  ModemStatusRegister = 6,
};
constexpr std::uint8_t DivisorLatchAccess = 0x80;
constexpr std::uint8_t DtrRtsOut2 = 0x0B;  // OUT2 lets the UART's interrupt reach the controller
constexpr std::uint8_t ReceivedDataInterrupt = 0x01;
constexpr std::uint8_t BothComIrqs = 0x18;
constexpr std::uint8_t TransmitHoldingEmpty = 0x20;

rt::ExitProcedure PreviousExitProc = nullptr;

std::uint16_t Advance(std::uint16_t position) { return position >= RxLast ? 0 : std::uint16_t(position + 1); }

void Reg(std::uint16_t offset, std::uint8_t value) { pc::OutPort(std::uint16_t(ComBase + offset), value); }
std::uint8_t RegIn(std::uint16_t offset) { return pc::InPort(std::uint16_t(ComBase + offset)); }

bool ValidLine(std::uint8_t port, std::uint8_t rate, std::uint8_t parity, std::uint8_t dataBits,
               std::uint8_t stopBits) {
  return port < PortCount && rate < RateCount && parity < sizeof ComParityTable &&
         dataBits < sizeof ComDataTable && stopBits < sizeof ComStopTable;
}

}  // namespace

const volatile std::uint8_t* RxHeadLowByte() {
  const volatile std::uint8_t* bytes = reinterpret_cast<const volatile std::uint8_t*>(&RxHead);
  return std::endian::native == std::endian::little ? bytes : bytes + 1;
}

void InitComDrv() {
  std::uint16_t com1 = pc::PeekWord(pc::Bda(pc::BdaCom1Base));
  std::uint16_t com2 = pc::PeekWord(pc::Bda(pc::BdaCom2Base));
  for (int port = 0; port < PortCount; ++port) ComBaseTable[port] = (port % 2 == 0) ? com1 : com2;
  ComBase = 0;
  RxHead = 0;
  RxTail = 0;
  RxLast = RxLastPosition;
  RxDropped = 0;
  PreviousExitProc = rt::ExitChainHead;
  rt::ExitChainHead = ComExitProc;
}

void ComOpen(std::uint8_t port, std::uint8_t rate, std::uint8_t parity, std::uint8_t dataBits,
             std::uint8_t stopBits) {
  // No such setting, or no such port: nothing is programmed and the driver stays closed.
  // An absent port is noted for the machine's operator, since nothing on the line will
  // ever answer and no caller checks.
  if (!ValidLine(port, rate, parity, dataBits, stopBits)) return;
  if (ComBaseTable[port] == 0) {
    pc::NoteAbsentDevice(port % 2 == 0 ? "COM1" : "COM2");
    return;
  }
  // A second open would save our own handler as the vector to restore.
  ComClose();

  RxHead = 0;
  RxTail = 0;
  RxLast = RxLastPosition;
  RxDropped = 0;
  for (std::uint8_t& b : RxRing) b = 0;
  ComBase = ComBaseTable[port];
  ComPortNo = port;
  ComClearPending();
  SavedComVector = rt::GetIntVec(ComVectorTable[port]);
  rt::SetIntVec(ComVectorTable[port], ComReceiveIrq);

  pc::DisableInterrupts();
  Reg(LineControlRegister, DivisorLatchAccess);
  std::uint16_t divisor = ComDivisorTable[rate];
  Reg(IntEnableRegister, std::uint8_t(divisor >> 8));
  Reg(DataRegister, std::uint8_t(divisor & 0xFF));
  Reg(LineControlRegister, std::uint8_t(ComParityTable[parity] | ComDataTable[dataBits] | ComStopTable[stopBits]));
  Reg(ModemControlRegister, DtrRtsOut2);
  Reg(IntEnableRegister, ReceivedDataInterrupt);
  pc::OutPort(pc::PicMaskPort, std::uint8_t(pc::InPort(pc::PicMaskPort) & ComMaskTable[port]));
  pc::EnableInterrupts();
}

void ComClose() {
  if (ComBase == 0) return;
  pc::DisableInterrupts();
  Reg(ModemControlRegister, 0);
  // Both lines are masked, whichever port was open.
  pc::OutPort(pc::PicMaskPort, std::uint8_t(pc::InPort(pc::PicMaskPort) | BothComIrqs));
  Reg(IntEnableRegister, 0);
  ComClearPending();
  ComBase = 0;
  rt::SetIntVec(ComVectorTable[ComPortNo], SavedComVector);
  pc::EnableInterrupts();
}

void ComClearPending() {
  while ((RegIn(IntIdRegister) & 0x01) == 0) {
    RegIn(LineStatusRegister);
    RegIn(ModemStatusRegister);
    RegIn(DataRegister);
    pc::SendEndOfInterrupt();
  }
}

// The sender can be preempted while it polls, and a task that closes the line meanwhile
// clears ComBase: the poll keeps to the port it began on, and the byte goes out only if
// that port is still the open one, checked and written with interrupts held off.
void ComSend(std::uint8_t b) {
  const std::uint16_t base = ComBase;
  if (base == 0) return;
  while ((pc::InPort(std::uint16_t(base + LineStatusRegister)) & TransmitHoldingEmpty) == 0) {
  }
  pc::InterruptsOff cli;
  if (ComBase == base) pc::OutPort(std::uint16_t(base + DataRegister), b);
}

bool ComAvail() { return RxTail != RxHead; }

std::uint8_t ComGet() {
  std::uint16_t tail = RxTail;
  std::uint8_t b = RxRing[tail];
  RxTail = Advance(tail);
  return b;
}

// A full ring keeps RxHead where it is: the byte just stored is not part of the ring,
// and the next one overwrites it; the loss is counted.
void ComReceiveIrq(pc::Registers&) {
  std::uint16_t head = RxHead;
  RxRing[head] = RegIn(DataRegister);
  std::uint16_t next = Advance(head);
  if (next != RxTail) {
    RxHead = next;
    RxArrived = 1;
  } else {
    RxDropped = RxDropped + 1;
  }
  pc::SendEndOfInterrupt();
}

void ComExitProc() {
  ComClose();
  rt::ExitChainHead = PreviousExitProc;
}

}  // namespace comdrv
