// The last line of a program ended by a run-time error, the same on both machines. Built
// without the C library's formatting, which the real PC's run time does not have.
#include "runtime/start.h"

#include "port/runtime/exit.h"

namespace rt {

namespace {

const char* ErrorText(int code) {
  switch (code) {
    case ErrorDivisionByZero: return "division by zero";
    case ErrorStackOverflow: return "stack overflow";
    case ErrorHeapOverflow: return "heap overflow";
    case ErrorInvalidPointer: return "invalid pointer operation";
    case ErrorArithmeticOverflow: return "arithmetic overflow";
    case ErrorGeneralProtection: return "general protection fault";
    default: return nullptr;
  }
}

int Append(char* out, int n, const char* text) {
  while (*text) out[n++] = *text++;
  return n;
}

}  // namespace

int FormatErrorMessage(int code, char* out) {
  int n = Append(out, 0, "Run-time error ");
  if (code < 0) out[n++] = '-';
  char digits[12];
  int d = 0;
  unsigned v = code < 0 ? 0u - unsigned(code) : unsigned(code);
  do {
    digits[d++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  while (d) out[n++] = digits[--d];
  if (const char* text = ErrorText(code)) {
    n = Append(out, n, ": ");
    n = Append(out, n, text);
  }
  return n;
}

}  // namespace rt
