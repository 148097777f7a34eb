// The unit CommPipe: the serial line as two pipes. OpenAux binds the application's text
// files AuxIn and AuxOut to "ComPipeIn" and "ComPipeOut", opens the driver and starts
// AuxTask (ring to "ComPipeIn") and AuxSendTask ("ComPipeOut" to the line); CloseAux
// undoes all of it. The unit has no initialisation of its own.
#pragma once

#include <cstdint>

#include "kernel/kernel.h"
#include "port/runtime/text.h"

namespace commpipe {

extern rt::TextRec AuxIn;      // the application reads what arrives
extern rt::TextRec AuxOut;     // the application writes what is to be sent
extern rt::TextRec AuxRxFile;  // AuxTask's side of "ComPipeIn"
extern rt::TextRec AuxTxFile;  // AuxSendTask's side of "ComPipeOut"
extern kernel::TaskNo AuxTaskNo;
extern kernel::TaskNo AuxSendTaskNo;
extern bool AuxOpen;

inline constexpr kernel::Priority AuxTaskPriority = 9;
inline constexpr kernel::Priority AuxSendTaskPriority = 8;
inline constexpr std::uint16_t AuxTaskStack = 500;

// Port, rate, parity, data bits and stop bits are the driver's numbers; size is each
// pipe's capacity. Any failure ends the program with a message. Does nothing while the
// line is already open.
void OpenAux(std::uint8_t port, std::uint8_t rate, std::uint8_t parity, std::uint8_t dataBits,
             std::uint8_t stopBits, std::uint16_t size);
// Close the line; reader is the application's task reading AuxIn (waited for), or 0.
void CloseAux(kernel::TaskNo reader);

void AuxTask(kernel::TaskParam);
void AuxSendTask(kernel::TaskParam);

}  // namespace commpipe
