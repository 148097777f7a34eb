// Interrupt 14h: polled serial I/O on the UARTs whose bases the data area lists. A port
// the data area gives as 0 (absent) or a port number beyond COM4 answers "timeout".
#include <cstdint>

#include "virtualpc/bios/bios.h"
#include "virtualpc/bios/bios_data.h"
#include "virtualpc/devices/lowmem.h"
#include "virtualpc/devices/ports.h"

namespace pc {
namespace {

constexpr Byte SerialTimeout = 0x80;
constexpr Byte DataReady = 0x01;
constexpr Byte TransmitterEmpty = 0x20;
constexpr Byte LineErrors = 0x1E;
constexpr Byte DivisorLatch = 0x80;
constexpr Byte DtrRts = 0x03;
constexpr Byte DtrOnly = 0x01;
constexpr std::uint32_t PollMicroseconds = 1000;
// Divisors of the 1.8432 MHz clock for the rates of AL bits 7..5: 110 .. 9600 baud.
constexpr Word RateDivisors[8] = {1047, 768, 384, 192, 96, 48, 24, 12};

enum Register : Word { Data = 0, InterruptEnable = 1, LineControl = 3, ModemControl = 4,
                       LineStatus = 5, ModemStatus = 6 };

struct Uart {
  Word base;
  Byte timeoutUnits;
  Byte In(Register r) const { return InPort(Word(base + r)); }
  void Out(Register r, Byte v) const { OutPort(Word(base + r), v); }
};

// Poll the line status until one of the bits is set or the port's timeout runs out.
bool WaitForLine(const Uart& uart, Byte bits) {
  unsigned polls = BiosTimeoutPolls(uart.timeoutUnits);
  for (unsigned i = 0;; ++i) {
    if (uart.In(LineStatus) & bits) return true;
    if (i >= polls) return false;
    InterruptibleWait(PollMicroseconds);
  }
}

void Initialise(const Uart& uart, Byte parameters) {
  Word divisor = RateDivisors[parameters >> 5];
  uart.Out(LineControl, DivisorLatch);
  uart.Out(Data, Byte(divisor & 0xFF));
  uart.Out(InterruptEnable, Byte(divisor >> 8));
  uart.Out(LineControl, Byte(parameters & 0x1F));
  uart.Out(InterruptEnable, 0);
}

void Serve(const Uart& uart, Registers& r) {
  switch (r.AH()) {
    case 0x00:
      Initialise(uart, r.AL());
      [[fallthrough]];
    case 0x03:
      r.SetAH(uart.In(LineStatus));
      r.SetAL(uart.In(ModemStatus));
      break;
    case 0x01: {
      uart.Out(ModemControl, DtrRts);
      bool ready = WaitForLine(uart, TransmitterEmpty);
      if (ready) uart.Out(Data, r.AL());
      r.SetAH(Byte(uart.In(LineStatus) | (ready ? 0 : SerialTimeout)));
      break;
    }
    case 0x02: {
      uart.Out(ModemControl, DtrOnly);
      if (WaitForLine(uart, DataReady)) {
        r.SetAH(Byte(uart.In(LineStatus) & LineErrors));
        r.SetAL(uart.In(Data));
      } else {
        r.SetAH(Byte(uart.In(LineStatus) | SerialTimeout));
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

void BiosSerial(Registers& r) {
  Word base = r.dx < 4 ? LowWord(BiosDataSegment, Word(BdaCom1Base + 2 * r.dx)) : 0;
  if (base == 0) {
    r.SetAH(SerialTimeout);
    return;
  }
  InterruptsOn sti;
  Serve({base, *LowMem(BiosDataSegment, Word(BdaSerialTimeouts + r.dx))}, r);
}

}  // namespace pc
