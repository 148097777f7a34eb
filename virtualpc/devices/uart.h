// The 8250 UARTs: COM1 at 3F8h on IRQ 4 and COM2 at 2F8h on IRQ 3, each joined to a host
// backend (loopback, pty, TCP, a host tty, or none).
//
// Registers +0..+7 behave as the 8250's: receive buffer / transmit holding register and
// interrupt enable register (the divisor latch while LCR bit 7 is set), interrupt
// identification, line control, modem control (OUT2 gates the interrupt line), line
// status, modem status and scratch. Bytes cross the line at the programmed rate and
// line format, the data bits masking each byte in both directions.
//
// Unlike the chip, the receiver never overruns: a received byte the program has not read
// yet holds the line, so the bytes behind it wait (in the host and, past that, in the
// peer) instead of being lost, and the interrupt request stays up while any byte waits, as
// a level-triggered line does. This keeps a late interrupt (the CPU thread defers them in
// host code) from losing data. See docs/serial.md.
#pragma once

#include <cstdint>
#include <string>

#include "port/machine/cpu.h"
#include "virtualpc/panel/config.h"

namespace pc {

inline constexpr Word Com1Base = 0x3F8;
inline constexpr Word Com2Base = 0x2F8;
inline constexpr int Com1Irq = 4;
inline constexpr int Com2Irq = 3;
inline constexpr Word UartPortCount = 8;

// Register offsets from the base address.
enum UartRegister : Word {
  UartData = 0,          // RBR on read, THR on write; divisor low byte while DLAB
  UartIntEnable = 1,     // IER; divisor high byte while DLAB
  UartIntId = 2,         // IIR (read only)
  UartLineControl = 3,   // LCR
  UartModemControl = 4,  // MCR
  UartLineStatus = 5,    // LSR
  UartModemStatus = 6,   // MSR
  UartScratch = 7,
};

enum UartBits : Byte {
  LcrDivisorLatch = 0x80,
  McrDtr = 0x01,
  McrRts = 0x02,
  McrOut1 = 0x04,
  McrOut2 = 0x08,
  McrLoop = 0x10,
  IerReceived = 0x01,
  IerTransmitEmpty = 0x02,
  IerLineStatus = 0x04,
  IerModemStatus = 0x08,
  LsrDataReady = 0x01,
  LsrTransmitEmpty = 0x20,   // THRE: the holding register takes a byte
  LsrTransmitterIdle = 0x40, // TEMT: nothing left to shift out
  IirNoneItPending = 0x01,
};

// Check a --serial1/--serial2 value's form without opening anything: empty when it is
// well formed, otherwise the reason. The forms: none, loopback, pty, tcp:HOST:PORT,
// tcp-listen:HOST:PORT (HOST may be left out: the loopback address), or a tty's path.
std::string CheckSerialSpec(const std::string& spec);

// Create both UARTs from config.serial1 / config.serial2, attach them to the port bus,
// write their base addresses into 0040:0000 / 0040:0002 (0 for `none`) and start their
// device threads. A backend that cannot be opened (a missing tty, a TCP port that cannot
// be listened on, an unknown host) throws std::runtime_error with a message for the user.
void SerialPowerOn(const MachineConfig& config);
// Stop the device threads and detach the UARTs. Safe to call more than once.
void SerialPowerOff();

// Per-port counts, for tests and diagnostics; com is 1 or 2. Zero for an absent port.
struct SerialCounters {
  std::uint64_t received = 0;  // bytes that reached the receive buffer register
  std::uint64_t sent = 0;      // bytes shifted out onto the line
  std::uint64_t lost = 0;      // sent bytes dropped for lack of a peer (or a stalled one)
  std::uint64_t dropped = 0;   // bytes a peer sent that went with it when it reset or left
};
SerialCounters SerialPortCounters(int com);

}  // namespace pc
