// A host tty as the serial line: the program sets it raw at its own rate, and the line
// gets back the modes it had, when the port closes and in an end that skips the close.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "virtualpc/devices/serial_backend.h"

namespace pc {
namespace {

// A pty whose slave stands in for a serial device, in a cooked state of its own.
struct PtyLine {
  int master = -1, slave = -1;
  std::string path;
  termios found{};
  PtyLine() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master);
    unlockpt(master);
    path = ptsname(master);
    slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    tcgetattr(slave, &found);
    found.c_lflag |= ICANON | ECHO | ISIG;
    found.c_cflag = (found.c_cflag & ~CSIZE) | CS7 | PARENB;
    cfsetispeed(&found, B2400);
    cfsetospeed(&found, B2400);
    tcsetattr(slave, TCSANOW, &found);
    tcgetattr(slave, &found);
  }
  ~PtyLine() {
    ::close(slave);
    ::close(master);
  }
  termios Now() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
};

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b) && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(SerialTty, TheLineGetsItsModesBack) {
  enum class End { ClosingThePort, EmergencyRestore };
  for (End end : {End::ClosingThePort, End::EmergencyRestore}) {
    PtyLine line;
    ASSERT_GE(line.slave, 0);
    auto backend = MakeSerialBackend(line.path, "COM1");
    SerialLine programmed;
    programmed.divisor = 1;  // 115200 baud, 8 bits
    backend->ApplyLine(programmed);
    termios during = line.Now();
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO)) << "the program's line is not raw";
    EXPECT_EQ(cfgetospeed(&during), speed_t(B115200));
    if (end == End::EmergencyRestore) {
      RestoreSerialTtys();
      EXPECT_TRUE(SameModes(line.Now(), line.found)) << "the emergency restore left the line as the program set it";
    }
    backend.reset();
    EXPECT_TRUE(SameModes(line.Now(), line.found)) << "closing the port left the line as the program set it";
  }
}

}  // namespace
}  // namespace pc
