// The serial driver ComDrv: interrupt-driven receive from an 8250-family UART.
#pragma once

#include "serial/comdrv.h"
