// 64-bit division for the 32-bit processor: the helpers the compiler calls for it, which
// the 16-bit target has no library for. Shift and subtract, one quotient bit a step.
#include <cstdint>

using U64 = std::uint64_t;
using S64 = std::int64_t;

extern "C" {

U64 __udivmoddi4(U64 n, U64 d, U64* remainder) {
  U64 quotient = 0;
  U64 rest = 0;
  if (d == 0) {
    // The processor's own division faults on 0; make the same fault happen here.
    volatile unsigned zero = 0;
    quotient = 1u / zero;
  }
  for (int bit = 63; bit >= 0; --bit) {
    rest = (rest << 1) | ((n >> bit) & 1);
    if (rest >= d) {
      rest -= d;
      quotient |= U64(1) << bit;
    }
  }
  if (remainder) *remainder = rest;
  return quotient;
}

U64 __udivdi3(U64 n, U64 d) { return __udivmoddi4(n, d, nullptr); }

U64 __umoddi3(U64 n, U64 d) {
  U64 r;
  __udivmoddi4(n, d, &r);
  return r;
}

S64 __divdi3(S64 n, S64 d) {
  bool negative = (n < 0) != (d < 0);
  U64 q = __udivmoddi4(n < 0 ? -U64(n) : U64(n), d < 0 ? -U64(d) : U64(d), nullptr);
  return negative ? -S64(q) : S64(q);
}

S64 __moddi3(S64 n, S64 d) {
  U64 r;
  __udivmoddi4(n < 0 ? -U64(n) : U64(n), d < 0 ? -U64(d) : U64(d), &r);
  return n < 0 ? -S64(r) : S64(r);
}

}  // extern "C"
