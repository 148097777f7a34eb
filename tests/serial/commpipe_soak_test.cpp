// Soak, in real time: the serial pipes at 115200 baud (rate 11) move a stream each way
// through a pty at once, with compute tasks running beside them, and lose nothing. The
// peer is a host thread on the pty's master; the program opens the slave as its tty.
// About fifteen seconds.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "kernel/kernel.h"
#include "memguard/heapguard.h"
#include "pipe/pipe.h"
#include "virtualpc/devices/ports.h"
#include "port/runtime/text.h"
#include "serial/comdrv.h"
#include "serial/commpipe.h"
#include "tests/serial/serial_machine.h"

namespace {

using serial_test::Byte;

constexpr std::size_t StreamBytes = 80 * 1024;

Byte Outgoing(std::size_t i) { return Byte((i * 7 + i / 251) & 0xFF); }
Byte Incoming(std::size_t i) { return Byte((i * 13 + 5 + i / 257) & 0xFF); }

// Filled by the program's tasks; no host allocation on the CPU thread's tasks.
Byte ReceivedByProgram[StreamBytes];
std::size_t ReceivedCount = 0;
rt::Word SendError = 0;
// Counted by tasks that never return: atomic, so the counts are really stored.
std::atomic<std::uint32_t> ComputeRounds[2] = {};
bool ReaderDone = false;

void Reader(kernel::TaskParam) {
  while (ReceivedCount < StreamBytes) {
    char c = rt::ReadChar(commpipe::AuxIn);
    if (rt::TakeIoResult() != 0) return;
    ReceivedByProgram[ReceivedCount++] = Byte(c);
  }
  ReaderDone = true;
}

void Compute(kernel::TaskParam which) {
  volatile std::uint32_t x = 1;
  for (;;) {
    for (int i = 0; i < 10000; ++i) x = x * 1103515245u + 12345u;
    ComputeRounds[which].fetch_add(1, std::memory_order_relaxed);
  }
}

void ProgramBody() {
  kernel::InitKernel();
  // As the terminal program does: at 115200 baud the 2048-byte ring holds about 180 ms, three
  // ticks at the standard rate; three times the rate leaves a margin for a busy host.
  kernel::SetTickRate(3);
  comdrv::InitComDrv();
  memguard::InstallHeapGuard();
  oxpipe::InitPipeUnit();
  commpipe::OpenAux(0, 11, 4, 3, 0, 2048);
  // The reader runs above AuxSendTask (8): its polling send holds the processor against every
  // lower task while "ComPipeOut" holds bytes, and a lower reader would let the receive ring
  // overflow while a full-rate stream comes in at the same time.
  kernel::TaskNo reader = kernel::CreateTask(Reader, 0, 9, 500);
  kernel::TaskNo compute0 = kernel::CreateTask(Compute, 0, 5, 500);
  kernel::TaskNo compute1 = kernel::CreateTask(Compute, 1, 5, 500);
  rt::PString chunk;
  for (std::size_t sent = 0; sent < StreamBytes && SendError == 0;) {
    chunk.length = 0;
    while (chunk.length < 255 && sent < StreamBytes) chunk.chars[chunk.length++] = char(Outgoing(sent++));
    rt::Write(commpipe::AuxOut, chunk);
    SendError = rt::TakeIoResult();
  }
  // The reader finishes once the peer's whole stream is in; a broken line ends the wait.
  for (long ticks = 0; !ReaderDone && ticks < 30L * kernel::TicksPerSecond; ++ticks) kernel::Sleep(1);
  // Closing drops what "ComPipeOut" still holds: wait until the transmitter is idle, then
  // a few ticks more for the device thread to hand the last bytes to the pty.
  for (long ticks = 0; ticks < 10L * kernel::TicksPerSecond; ++ticks) {
    bool idle = oxpipe::BindingOf(commpipe::AuxOut).pipe->UsedCount == 0 && (pc::InPort(0x3FD) & 0x40);
    if (idle) break;
    kernel::Sleep(1);
  }
  kernel::Sleep(5);
  kernel::KillTask(compute0);
  kernel::KillTask(compute1);
  commpipe::CloseAux(reader);
}

// The peer: sends its stream and keeps everything the program sends.
std::string PeerReceived;
std::atomic<bool> PeerStop{false};

void Peer(int master) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, nullptr);
  std::size_t written = 0;
  Byte out[512];
  while (!PeerStop && (written < StreamBytes || PeerReceived.size() < StreamBytes)) {
    pollfd p{master, short(POLLIN | (written < StreamBytes ? POLLOUT : 0)), 0};
    if (poll(&p, 1, 100) <= 0) continue;
    if (p.revents & POLLIN) {
      char in[4096];
      ssize_t n = read(master, in, sizeof in);
      if (n > 0) PeerReceived.append(in, std::size_t(n));
    }
    if ((p.revents & POLLOUT) && written < StreamBytes) {
      std::size_t n = std::min(sizeof out, StreamBytes - written);
      for (std::size_t i = 0; i < n; ++i) out[i] = Incoming(written + i);
      ssize_t k = write(master, out, n);
      if (k > 0) written += std::size_t(k);
    }
  }
}

TEST(CommPipeSoak, StreamsBothWaysAt115200WithNothingLost) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  // The line is raw before the peer writes a byte: a fresh pty edits its input as lines
  // (erase, kill, end of file) and echoes it until the program's backend opens the slave,
  // and on a busy host the peer gets well ahead of that. Holding the slave open keeps the
  // settings for the program's own open.
  int slaveFd = open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slaveFd, 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(slaveFd, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(slaveFd, TCSANOW, &raw), 0);
  std::thread peer(Peer, master);

  int code = serial_test::RunMachine(ProgramBody, false, slave);
  // Whatever the program sent has left the UART; let the last bytes cross the pty.
  for (int i = 0; i < 200 && PeerReceived.size() < StreamBytes; ++i) usleep(10000);
  PeerStop = true;
  peer.join();
  close(slaveFd);
  close(master);

  EXPECT_EQ(code, 0);
  EXPECT_EQ(SendError, 0);
  ASSERT_EQ(ReceivedCount, StreamBytes);
  std::size_t wrongIn = 0;
  for (std::size_t i = 0; i < StreamBytes; ++i) wrongIn += ReceivedByProgram[i] != Incoming(i);
  EXPECT_EQ(wrongIn, 0u) << "bytes from the peer out of order or changed";
  ASSERT_EQ(PeerReceived.size(), StreamBytes);
  std::size_t wrongOut = 0;
  for (std::size_t i = 0; i < StreamBytes; ++i) wrongOut += Byte(PeerReceived[i]) != Outgoing(i);
  EXPECT_EQ(wrongOut, 0u) << "bytes to the peer out of order or changed";
  EXPECT_GT(ComputeRounds[0], 0u);
  EXPECT_GT(ComputeRounds[1], 0u);
}

}  // namespace
