// The real PC's in and out instructions, inline: a timer tick sends an end of interrupt and
// reads the in-service register, and a call would cost more than the instruction. Included
// by port/machine/io.h.
#pragma once

#include <cstdint>

namespace pc {

inline std::uint8_t InPort(std::uint16_t port) {
  std::uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port) : "memory");
  return value;
}

inline void OutPort(std::uint16_t port, std::uint8_t value) { asm volatile("outb %0, %1" :: "a"(value), "Nd"(port) : "memory"); }

}  // namespace pc
