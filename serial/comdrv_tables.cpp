// ComDrv's constant tables: interrupt vector and controller mask per port, the divisor
// per rate (UART clock 1.8432 MHz: divisor = 115200 / baud) and the line-control bits.
#include "serial/comdrv.h"

namespace comdrv {

// Even ports are COM1 (IRQ 4, vector 0Ch), odd ports COM2 (IRQ 3, vector 0Bh).
const std::uint8_t ComVectorTable[PortCount] = {0x0C, 0x0B, 0x0C, 0x0B, 0x0C, 0x0B};
const std::uint8_t ComMaskTable[PortCount] = {0xEF, 0xF7, 0xEF, 0xF7, 0xEF, 0xF7};

// 110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200 baud.
const std::uint16_t ComDivisorTable[RateCount] = {0x0417, 0x0300, 0x0180, 0x00C0, 0x0060, 0x0030,
                                                  0x0018, 0x000C, 0x0006, 0x0003, 0x0002, 0x0001};

// Space, odd, mark, even, none.
const std::uint8_t ComParityTable[5] = {0x38, 0x08, 0x28, 0x18, 0x00};
// 5, 6, 7, 8 data bits.
const std::uint8_t ComDataTable[4] = {0x00, 0x01, 0x02, 0x03};
// 1, 2 stop bits.
const std::uint8_t ComStopTable[2] = {0x00, 0x04};

}  // namespace comdrv
