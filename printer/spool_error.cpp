// The spooler's fatal set-up errors.
#include "port/runtime/exit.h"
#include "printer/oxprint.h"

namespace oxprint {

void SpoolError(std::uint8_t code) {
  // Kept for a code outside SpoolErrorCode, since the parameter is a plain byte: code 3 prints
  // "OxPrint: Unknown Error!" after the bell.
  const char* text = "Unknown Error!";
  switch (code) {
    case SpoolErrorSemaphore: text = "Error during SemCreate"; break;
    case SpoolErrorTask: text = "OxPrint: Error during CreateTask(Spooler)"; break;
    case SpoolErrorAssign: text = "Error during AssignPipe(Lst)"; break;
    default: break;
  }
  rt::Print("\aOxPrint: ");
  rt::PrintLn(text);
  // Must not return, as SpoolError is declared noreturn.
  rt::Halt(1);
}

}  // namespace oxprint
