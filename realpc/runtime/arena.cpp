// The heap manager's arena on the real PC: the free part of the data segment between .bss
// and the start-up stack. The heap asks for its arena through the host's mapping call; here
// that call hands out this one region, once.
#include <sys/mman.h>

#include <cstdint>

extern "C" unsigned char __heap_start[];
extern "C" unsigned char __heap_end[];

namespace {
bool handedOut = false;
}

extern "C" void* mmap(void*, std::size_t length, int, int, int, off_t) noexcept {
  std::size_t room = std::size_t(__heap_end - __heap_start);
  if (handedOut || length > room) return MAP_FAILED;
  handedOut = true;
  return __heap_start;
}

extern "C" int munmap(void* start, std::size_t) noexcept {
  if (start == __heap_start) handedOut = false;
  return 0;
}

namespace rt {
std::size_t ArenaRoom() { return std::size_t(__heap_end - __heap_start); }
}
