/*
 * Checks a timeout value and reads a key script file. Both functions give their verdict as text:
 * an empty string means accepted, anything else is the reason for the refusal. The output argument
 * is written only on success.
 */
#include "hosttools/option_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace hosttools {

std::string ParseTimeout(const std::string& text, double* seconds) {
  std::string expected =
      "expected seconds, a number from 0 to " + std::to_string(std::uint64_t(MaxTimeoutSeconds)) + " (0: never)";
  // Keeps out forms that strtod would accept: leading spaces, hexadecimal, "inf" and "nan".
  if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) return expected;
  char* end = nullptr;
  errno = 0;
  double parsed = std::strtod(text.c_str(), &end);
  // errno catches a number too large for a double, such as 1e999; end catches leftovers, such as
  // the 'e' of "1e".
  if (errno != 0 || end != text.c_str() + text.size()) return expected;
  if (!(parsed >= 0 && parsed <= MaxTimeoutSeconds)) return expected;
  *seconds = parsed;
  return {};
}

std::string ReadKeyFile(const std::string& path, std::string* text) {
  if (path.empty()) return "the file name is empty";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot read " + path + ": " + std::strerror(errno);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return path + " is a directory, not a key script";
  }
  std::string contents;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The message is built before the close, which may change errno.
      std::string why = "cannot read " + path + ": " + std::strerror(errno);
      ::close(fd);
      return why;
    }
    if (n == 0) break;
    // Tested before appending, so an endless input ends here and contents never exceeds the limit.
    if (contents.size() + std::size_t(n) > MaxKeyScriptBytes) {
      ::close(fd);
      return path + " is larger than " + std::to_string(MaxKeyScriptBytes) + " bytes, the limit of a key script";
    }
    contents.append(buffer, std::size_t(n));
  }
  ::close(fd);
  *text = std::move(contents);
  return {};
}

}  // namespace hosttools
