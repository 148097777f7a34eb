// Interrupt 05h: the text screen to printer 0, row by row, through interrupt 17h so that
// hooks on the printer service see it. Trailing blanks of a row are not printed.
#include "virtualpc/bios/bios.h"
#include "virtualpc/bios/bios_data.h"
#include "virtualpc/devices/lowmem.h"
#include "virtualpc/devices/printer_port.h"
#include "virtualpc/devices/screen.h"

namespace pc {
namespace {

enum PrintScreenState : Byte { PrintScreenDone = 0, PrintScreenBusy = 1, PrintScreenFailed = 0xFF };

bool PrintByte(Byte c) {
  Registers r;
  r.SetAH(0x00);
  r.SetAL(c);
  r.dx = 0;
  Interrupt(0x17, r);
  return !(r.AH() & (PrinterTimeout | PrinterIoError));
}

bool IsBlank(Byte c) { return c == ' ' || c == 0; }

// Read from video memory as it prints: the handler may run on a small interrupted stack,
// which has no room for a copy of the screen.
bool PrintRow(int row) {
  const Byte* cells = VideoMemory() + 2 * row * ScreenColumns;
  int end = ScreenColumns;
  while (end > 0 && IsBlank(cells[2 * (end - 1)])) --end;
  for (int column = 0; column < end; ++column) {
    Byte c = cells[2 * column];
    if (!PrintByte(c == 0 ? ' ' : c)) return false;
  }
  return PrintByte('\r') && PrintByte('\n');
}

}  // namespace

void BiosPrintScreen(Registers&) {
  Byte& state = *LowMem(PrintScreenSegment, 0);
  if (state == PrintScreenBusy) return;  // a second press while printing is ignored
  state = PrintScreenBusy;
  InterruptsOn sti;
  bool ok = true;
  for (int row = 0; row < ScreenRows && ok; ++row) ok = PrintRow(row);
  state = ok ? PrintScreenDone : PrintScreenFailed;
}

}  // namespace pc
