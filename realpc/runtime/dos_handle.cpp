// DOS file handles through interrupt 21h.
#include "realpc/runtime/dos_handle.h"

#include "port/machine/cpu.h"

namespace rt {

int DosWrite(std::uint16_t handle, const void* bytes, std::size_t count, std::uint16_t* error) {
  pc::Registers r;
  r.ax = 0x4000;
  r.bx = handle;
  r.cx = pc::Word(count);
  r.dsdx = const_cast<void*>(bytes);
  pc::Interrupt(0x21, r);
  if (r.Carry()) {
    if (error) *error = r.ax;
    return -1;
  }
  // A full disk sets no carry: the count just comes back short, so success means comparing it with
  // the request.
  return r.ax;
}

bool IsConsoleHandle(std::uint16_t handle) {
  constexpr pc::Word IsDevice = 0x80;
  constexpr pc::Word ConsoleBits = 0x03;  // console input and output
  pc::Registers r;
  r.ax = 0x4400;
  r.bx = handle;
  pc::Interrupt(0x21, r);
  if (r.Carry()) return false;
  // For a file the low bits hold the drive number, so one on C: (2) would pass the console test
  // without the device bit.
  return (r.dx & IsDevice) && (r.dx & ConsoleBits);
}

}  // namespace rt
