// Port I/O: the IN and OUT instructions themselves.
#include "port/machine/io.h"

namespace pc {

Byte InPort(Word port) {
  Byte value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

void OutPort(Word port, Byte value) { asm volatile("outb %0, %1" :: "a"(value), "Nd"(port)); }

}  // namespace pc
