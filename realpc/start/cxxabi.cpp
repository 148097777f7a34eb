// What the compiler's output calls besides our own code: the C++ ABI hooks and the few
// C library routines it emits calls to (block moves and fills, comparisons). There is no
// library for a 16-bit target, so these are the whole of it.
#include <cstddef>
#include <cstdint>

extern "C" {

// Globals are never destroyed: the program ends by returning to DOS.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }

[[noreturn]] void oxbow_PureVirtualCalled();
void __cxa_pure_virtual() { oxbow_PureVirtualCalled(); }

void* memcpy(void* dest, const void* src, std::size_t n) {
  auto* d = static_cast<unsigned char*>(dest);
  auto* s = static_cast<const unsigned char*>(src);
  while (n--) *d++ = *s++;
  return dest;
}

void* memmove(void* dest, const void* src, std::size_t n) {
  auto* d = static_cast<unsigned char*>(dest);
  auto* s = static_cast<const unsigned char*>(src);
  if (d < s) {
    while (n--) *d++ = *s++;
  } else {
    while (n--) d[n] = s[n];
  }
  return dest;
}

void* memset(void* dest, int value, std::size_t n) {
  auto* d = static_cast<unsigned char*>(dest);
  while (n--) *d++ = static_cast<unsigned char>(value);
  return dest;
}

int memcmp(const void* a, const void* b, std::size_t n) {
  auto* x = static_cast<const unsigned char*>(a);
  auto* y = static_cast<const unsigned char*>(b);
  for (; n; --n, ++x, ++y) {
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  return 0;
}

std::size_t strlen(const char* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

int strcmp(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

int strncmp(const char* a, const char* b, std::size_t n) {
  for (; n; --n, ++a, ++b) {
    if (*a != *b || !*a) return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
  }
  return 0;
}

char* strcpy(char* dest, const char* src) {
  char* d = dest;
  while ((*d++ = *src++)) {}
  return dest;
}

}  // extern "C"

// The global forms exist only for the sized deletes the compiler emits in virtual
// destructors; every object is created through a class's own operator new on the run
// time's heap, so none of these is reached.
void operator delete(void*) noexcept { oxbow_PureVirtualCalled(); }
void operator delete(void*, std::size_t) noexcept { oxbow_PureVirtualCalled(); }
