// The printer spooler unit OxPrint: a printer that never holds up the printing task.
//
// The program writes to Lst exactly as to a printer. The bytes go into the pipe
// "OxPrinter"; the background task SpoolTask takes them out one at a time and hands each
// to the BIOS printer service, waiting in one-second steps while the printer has no paper
// or reports an I/O error. Bytes still in the pipe when the program ends are not printed,
// so a program waits until SpoolBusy is false before it ends.
#pragma once

#include <cstdint>

#include "kernel/kernel.h"
#include "port/runtime/text.h"

namespace oxprint {

// The program's printer file: write to it, never open or close it yourself.
extern rt::TextRec Lst;
// The BIOS printer number of every interrupt 17h call (0: the first parallel printer).
extern std::uint16_t PrinterNo;
// Set it to drop the next byte to be printed (and end a wait for the printer); cleared
// when that byte has been dropped.
extern volatile bool SpoolCancel;
// True while the spooler waits for the printer to become ready.
extern volatile bool SpoolWaiting;
extern kernel::TaskNo SpoolTaskNo;
// Rendezvous between the side that opens or resizes the spool and SpoolTask.
extern kernel::Semaphore SpoolSem;

inline constexpr std::uint16_t InitialSpoolSize = 2048;
inline constexpr kernel::Priority SpoolPriority = 5;
inline constexpr std::uint16_t SpoolStackSize = 800;

// The unit's initialisation: the semaphore, a 2048-byte spool and its task. Ends the
// program with SpoolError on failure.
void InitOxPrint();

// Print everything still spooled, then start over with an empty pipe of size bytes.
void SpoolResize(std::uint16_t size);
// Neither out of paper nor in an I/O error (a busy or deselected printer counts as ready).
bool PrinterReady();
std::uint16_t SpoolFree();    // free bytes in the pipe
std::uint16_t SpoolFilled();  // bytes waiting in the pipe
// False only while SpoolTask waits on an empty pipe.
bool SpoolBusy();

// Internal.
void SpoolOpen(std::uint16_t size);
void SpoolTask(kernel::TaskParam ignored);
void PrintChar(std::uint8_t byte);

enum SpoolErrorCode : std::uint8_t {
  SpoolErrorSemaphore = 0,
  SpoolErrorTask = 1,
  SpoolErrorAssign = 2,
};
// Bell and "OxPrint: ", the code's text as one line, exit code 1.
[[noreturn]] void SpoolError(std::uint8_t code);

}  // namespace oxprint
