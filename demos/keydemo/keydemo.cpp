// keydemo: what the popup unit's keyboard ring delivers for each keystroke (character,
// scan code, shift state, the whole 32-bit key in decimal and hexadecimal) until Esc.
#include <cstdint>

#include "kernel/kernel.h"
#include "port/runtime/console.h"
#include "port/runtime/exit.h"
#include "port/runtime/program.h"
#include "port/runtime/text.h"
#include "popup/popup.h"

namespace {

constexpr std::uint8_t EscCharacter = 27;

void ShowKey(popup::PopupKey k) {
  rt::PrintLn("Char=", char(popup::CharCode(k)), " Scan=", int(popup::ScanCode(k)), " Shift-state=",
              int(popup::ShiftOf(k)));
  rt::PrintLn("LongInt = ", std::int32_t(k), "  LongHex = ", popup::HexLong(k));
}

void MainBlock() {
  kernel::InitKernel();
  popup::InitPopup();
  rt::ClearWindow();
  rt::PrintLn("ESC to end...\r\n");
  popup::PopupKey k;
  do {
    k = popup::GetKey();
    ShowKey(k);
  } while (popup::CharCode(k) != EscCharacter);
  rt::Halt(0);
}

}  // namespace

int main(int argc, char** argv) {
  return rt::ProgramMain(argc, argv, {"keydemo", "Keyboard ring demonstration"}, MainBlock);
}
