// The unit ComDrv: one 8250-family UART at a time, receiving by interrupt into a fixed
// ring and sending by polling. It knows nothing of tasks or pipes.
//
// The ring has one producer, the receive interrupt, which alone advances RxHead, and one
// consumer, which alone advances RxTail through ComGet. Each position is a 16-bit word
// written in one store, so neither side disables interrupts.
#pragma once

#include <cstdint>

#include "port/machine/cpu.h"

namespace comdrv {

// Ring positions 0 .. RxLastPosition; empty when RxTail = RxHead, full when advancing
// RxHead would make it equal to RxTail, so it holds at most 2048 bytes.
inline constexpr std::uint16_t RxRingSize = 2049;
inline constexpr std::uint16_t RxLastPosition = 2048;
inline constexpr int PortCount = 6;
inline constexpr int RateCount = 12;

extern std::uint8_t RxRing[RxRingSize];
extern volatile std::uint16_t RxHead;  // written only by the interrupt (and ComOpen)
extern volatile std::uint16_t RxTail;  // written only by ComGet (and ComOpen)
extern std::uint16_t RxLast;
extern volatile std::uint16_t ComBase;  // 0 while no port is open
extern std::uint8_t ComPortNo;
extern pc::InterruptHandler SavedComVector;
extern std::uint16_t ComBaseTable[PortCount];
// Set to 1 by the receive interrupt with every byte it stores; cleared by whoever waits
// for bytes. Unlike RxHead's low byte it cannot come back to the value it had.
extern volatile std::uint8_t RxArrived;
// Bytes the receive interrupt dropped because the ring was full, since the last ComOpen.
// The ring's consumer can be held up for long (a full pipe behind it); this makes that loss
// visible instead of silent. Written only by the interrupt (and ComOpen).
extern volatile std::uint32_t RxDropped;

// RxHead's low byte, which changes with every advance but the wrap from RxLast to the
// ring start: what the serial pipes watch.
const volatile std::uint8_t* RxHeadLowByte();

// Constant tables, indexed by port, rate, parity, data-bits and stop-bits number.
extern const std::uint8_t ComVectorTable[PortCount];
extern const std::uint8_t ComMaskTable[PortCount];
extern const std::uint16_t ComDivisorTable[RateCount];
extern const std::uint8_t ComParityTable[5];
extern const std::uint8_t ComDataTable[4];
extern const std::uint8_t ComStopTable[2];

// Unit start-up: the base table from the BIOS data area, the driver closed, ComExitProc
// at the head of the exit chain.
void InitComDrv();

// Open a port. A port whose BIOS address is 0, or a number outside its table, leaves the
// driver closed and programs nothing. A port already open is closed first.
void ComOpen(std::uint8_t port, std::uint8_t rate, std::uint8_t parity, std::uint8_t dataBits,
             std::uint8_t stopBits);
void ComClose();
void ComClearPending();
void ComSend(std::uint8_t b);
bool ComAvail();
std::uint8_t ComGet();  // only after ComAvail gave true
void ComReceiveIrq(pc::Registers& r);
void ComExitProc();

}  // namespace comdrv
