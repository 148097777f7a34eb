// The serial line under faults, in real time at 115200 baud: a flood far above the receive
// ring's size while the program's reader is held up, and peers that go away and come back
// (a TCP client of the listening port, the listener the port connects to, a terminal
// program on the pty). The program must run on, count what it drops, and the line must
// carry bytes in order afterwards. The peers are host threads; the program and the peer
// meet only through atomic flags and counts, and every wait has a generous limit.
#include <arpa/inet.h>
#include <linux/sockios.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "kernel/kernel.h"
#include "memguard/heapguard.h"
#include "pipe/pipe.h"
#include "virtualpc/devices/ports.h"
#include "virtualpc/devices/uart.h"
#include "port/runtime/text.h"
#include "serial/comdrv.h"
#include "serial/commpipe.h"
#include "tests/serial/serial_machine.h"

namespace {

using serial_test::Byte;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t Rate115200 = 11;
constexpr std::uint16_t PipeSize = 2048;
constexpr std::uint16_t ModemStatusPort = 0x3FE;
constexpr Byte CarrierDetect = 0x80;

// --- The program's side ------------------------------------------------------------------

// What the reader task took from AuxIn; written by one task, read by the peer thread too.
constexpr std::size_t Capacity = 64 * 1024;
Byte Got[Capacity];
std::atomic<std::size_t> GotCount{0};
std::atomic<bool> ReaderHeld{false};

void Reader(kernel::TaskParam) {
  while (GotCount < Capacity) {
    while (ReaderHeld) kernel::Sleep(1);
    char c = rt::ReadChar(commpipe::AuxIn);
    if (rt::TakeIoResult() != 0) return;
    Got[GotCount] = Byte(c);
    GotCount.fetch_add(1);
  }
}

// Waits in ticks, so the other tasks run; false when the limit passed first.
bool WaitUntil(const std::function<bool()>& condition, int seconds) {
  for (long ticks = 0; ticks < long(seconds) * kernel::TicksPerSecond; ++ticks) {
    if (condition()) return true;
    kernel::Sleep(1);
  }
  return condition();
}

// Writes n bytes of a pattern through AuxOut, 255 at a time; the I/O result of the first
// failing write, or 0.
rt::Word Send(Byte (*pattern)(int round, std::size_t i), int round, std::size_t n) {
  rt::PString chunk;
  for (std::size_t i = 0; i < n;) {
    chunk.length = 0;
    while (chunk.length < 255 && i < n) chunk.chars[chunk.length++] = char(pattern(round, i++));
    rt::Write(commpipe::AuxOut, chunk);
    if (rt::Word r = rt::TakeIoResult(); r != 0) return r;
  }
  return 0;
}

kernel::TaskNo ReaderTask = 0;

void StartLine() {
  kernel::InitKernel();
  comdrv::InitComDrv();
  memguard::InstallHeapGuard();
  oxpipe::InitPipeUnit();
  commpipe::OpenAux(0, Rate115200, 4, 3, 0, PipeSize);
  // Above AuxSendTask, whose polling send holds the processor against lower tasks.
  ReaderTask = kernel::CreateTask(Reader, 0, 9, 500);
}

// The host side of a test: runs beside the machine and is stopped when it has powered off.
class PeerThread {
 public:
  explicit PeerThread(std::function<void()> body)
      : thread_([body = std::move(body)] {
          sigset_t all;
          sigfillset(&all);
          pthread_sigmask(SIG_SETMASK, &all, nullptr);
          body();
        }) {}
  ~PeerThread() { thread_.join(); }

 private:
  std::thread thread_;
};

std::atomic<bool> MachineDone{false};

// Waits on the peer's side for a condition the program sets; false once the machine has
// ended or the limit passed.
bool PeerWait(const std::function<bool()>& condition, int seconds = 30) {
  const auto limit = Clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (MachineDone || Clock::now() > limit) return false;
    usleep(2000);
  }
  return true;
}

// Writes everything to a non-blocking or blocking descriptor; false on an error or timeout.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  const auto limit = Clock::now() + std::chrono::seconds(30);
  while (done < bytes.size() && Clock::now() < limit) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += std::size_t(n);
    else if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
  }
  return done == bytes.size();
}

// Reads exactly n bytes (or what came before an error or the time limit).
std::string ReadExactly(int fd, std::size_t n) {
  std::string got;
  const auto limit = Clock::now() + std::chrono::seconds(30);
  while (got.size() < n && Clock::now() < limit) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    ssize_t r = read(fd, buffer, std::min(sizeof buffer, n - got.size()));
    if (r > 0) got.append(buffer, std::size_t(r));
    else if (r == 0 || (errno != EAGAIN && errno != EINTR)) break;
  }
  return got;
}

template <typename Pattern>
std::string Bytes(Pattern pattern, int round, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(char(pattern(round, i)));
  return s;
}

std::string GotFrom(std::size_t first, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(Got) + first, n);
}

int RunProgram(rt::MainBlock body, const std::string& serial1) {
  int code = serial_test::RunMachine(body, false, serial1);
  MachineDone = true;
  return code;
}

// --- Flood above the ring --------------------------------------------------------------

// Eight rings' worth while the reader takes nothing: the pipe fills, AuxTask blocks on it,
// the ring fills behind it, and the rest is dropped and counted.
constexpr std::size_t FloodBytes = 8 * 2048;
constexpr std::size_t TailBytes = 1500;

Byte Flood(int, std::size_t i) { return Byte((i * 7 + i / 251) & 0xFF); }
Byte Tail(int, std::size_t i) { return Byte((i * 13 + 5) & 0xFF); }

std::atomic<bool> FloodMayStart{false}, TailMayStart{false};
struct FloodOutcome {
  bool allCrossed = false, drained = false, tailArrived = false;
  std::uint32_t dropped = 0, droppedAfterTail = 0;
  std::uint64_t crossed = 0;
} Flooded;

void FloodProgram() {
  ReaderHeld = true;
  StartLine();
  FloodMayStart = true;
  // Every byte of the flood has crossed the line into the driver (stored or dropped).
  Flooded.allCrossed = WaitUntil([] { return pc::SerialPortCounters(1).received >= FloodBytes; }, 60);
  Flooded.crossed = pc::SerialPortCounters(1).received;
  Flooded.dropped = comdrv::RxDropped;
  ReaderHeld = false;
  const std::size_t kept = FloodBytes - Flooded.dropped;
  Flooded.drained = WaitUntil([&] { return GotCount >= kept; }, 30);
  TailMayStart = true;
  Flooded.tailArrived = WaitUntil([&] { return GotCount >= kept + TailBytes; }, 30);
  Flooded.droppedAfterTail = comdrv::RxDropped;
  commpipe::CloseAux(ReaderTask);
}

TEST(SerialFlood, AboveTheRingDropsAndCountsTheExcessAndTheLineCarriesOnInOrder) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  int code;
  {
    PeerThread peer([master] {
      if (!PeerWait([] { return FloodMayStart.load(); })) return;
      WriteAll(master, Bytes(Flood, 0, FloodBytes));
      if (!PeerWait([] { return TailMayStart.load(); }, 90)) return;
      WriteAll(master, Bytes(Tail, 0, TailBytes));
    });
    code = RunProgram(FloodProgram, slave);
  }
  close(master);

  EXPECT_EQ(code, 0);
  ASSERT_TRUE(Flooded.allCrossed) << Flooded.crossed << " of " << FloodBytes << " crossed";
  EXPECT_EQ(Flooded.crossed, FloodBytes);
  // The pipe and the ring hold at most 2 x 2048 (and AuxTask one string in hand).
  EXPECT_GE(Flooded.dropped, FloodBytes - 2 * 2048 - 255);
  EXPECT_LE(Flooded.dropped, FloodBytes - 2 * 2048);
  const std::size_t kept = FloodBytes - Flooded.dropped;
  ASSERT_TRUE(Flooded.drained);
  // What was kept is the flood's beginning, each byte once and in order.
  EXPECT_EQ(GotFrom(0, kept), Bytes(Flood, 0, kept));
  ASSERT_TRUE(Flooded.tailArrived) << GotCount - kept << " of " << TailBytes;
  EXPECT_EQ(GotFrom(kept, TailBytes), Bytes(Tail, 0, TailBytes));
  EXPECT_EQ(GotCount, kept + TailBytes);
  EXPECT_EQ(Flooded.droppedAfterTail, Flooded.dropped) << "the line dropped bytes after the flood";
  RecordProperty("bytes_flooded", int(FloodBytes));
  RecordProperty("bytes_dropped", int(Flooded.dropped));
}

// --- Peers that leave and come back ----------------------------------------------------

// Each round: the peer (re)attaches and sends a message, the program answers, the peer
// leaves, the program sends a probe into the gap, and the next round begins.
constexpr int Rounds = 3;
constexpr std::size_t MessageBytes = 600, ReplyBytes = 300, GapBytes = 100;

Byte Message(int round, std::size_t i) { return Byte((round * 31 + i * 7 + i / 251) & 0xFF); }
Byte Reply(int round, std::size_t i) { return Byte((round * 17 + i * 11 + 3) & 0xFF); }
Byte Gap(int round, std::size_t i) { return Byte((round * 5 + i * 3 + 1) & 0xFF); }

enum class GapFate { Lost, HeldForTheNextPeer };

std::atomic<int> PeerLeft{0}, RoundsDone{0};
GapFate Fate = GapFate::Lost;
struct ReconnectOutcome {
  int roundsCompleted = 0;
  rt::Word sendError = 0;
  std::uint64_t lostInGaps = 0;
  std::uint64_t lostOutsideGaps = 0;
  bool messagesInOrder = true;
} Reconnected;

bool CarrierUp() { return (pc::InPort(ModemStatusPort) & CarrierDetect) != 0; }

void ReconnectProgram() {
  StartLine();
  std::uint64_t lostBefore = pc::SerialPortCounters(1).lost;
  for (int round = 0; round < Rounds; ++round) {
    const std::size_t expected = std::size_t(round + 1) * MessageBytes;
    if (!WaitUntil([&] { return GotCount >= expected; }, 60)) break;
    Reconnected.messagesInOrder &=
        GotFrom(expected - MessageBytes, MessageBytes) == Bytes(Message, round, MessageBytes);
    if ((Reconnected.sendError = Send(Reply, round, ReplyBytes)) != 0) break;
    // A TCP peer's leaving shows as the carrier dropping; a pty's peer says so itself.
    if (!WaitUntil([&] { return PeerLeft > round && (Fate != GapFate::Lost || !CarrierUp()); }, 60)) break;
    Reconnected.lostOutsideGaps += pc::SerialPortCounters(1).lost - lostBefore;
    const std::uint64_t sentBefore = pc::SerialPortCounters(1).sent;
    lostBefore = pc::SerialPortCounters(1).lost;
    if ((Reconnected.sendError = Send(Gap, round, GapBytes)) != 0) break;
    WaitUntil([&] { return pc::SerialPortCounters(1).sent >= sentBefore + GapBytes; }, 30);
    if (Fate == GapFate::Lost)
      WaitUntil([&] { return pc::SerialPortCounters(1).lost >= lostBefore + GapBytes; }, 30);
    Reconnected.lostInGaps += pc::SerialPortCounters(1).lost - lostBefore;
    lostBefore = pc::SerialPortCounters(1).lost;
    Reconnected.roundsCompleted = round + 1;
    RoundsDone = round + 1;
  }
  commpipe::CloseAux(ReaderTask);
}

// One attachment of the peer: a descriptor to talk through, and how it lets go.
struct Attachment {
  std::function<int()> attach;  // -1 when it could not
  std::function<void(int)> detach;
};

// The peer's rounds; what it read of each reply (with what it found waiting first).
std::string PeerHeard[Rounds];

void PeerRounds(const Attachment& a) {
  for (int round = 0; round < Rounds; ++round) {
    int fd = a.attach();
    if (fd < 0) return;
    WriteAll(fd, Bytes(Message, round, MessageBytes));
    std::size_t waiting = (Fate == GapFate::HeldForTheNextPeer && round > 0) ? GapBytes : 0;
    PeerHeard[round] = ReadExactly(fd, waiting + ReplyBytes);
    a.detach(fd);
    PeerLeft = round + 1;
    if (!PeerWait([round] { return RoundsDone > round; }, 90)) return;
  }
}

void ExpectRoundsSurvived() {
  EXPECT_EQ(Reconnected.roundsCompleted, Rounds);
  EXPECT_EQ(Reconnected.sendError, 0);
  EXPECT_TRUE(Reconnected.messagesInOrder);
  EXPECT_EQ(GotCount, Rounds * MessageBytes);
  for (int round = 0; round < Rounds; ++round) {
    std::string expected = Bytes(Reply, round, ReplyBytes);
    if (Fate == GapFate::HeldForTheNextPeer && round > 0) expected = Bytes(Gap, round - 1, GapBytes) + expected;
    EXPECT_EQ(PeerHeard[round], expected) << "round " << round;
  }
  EXPECT_EQ(Reconnected.lostOutsideGaps, 0u) << "bytes lost while a peer was there";
  EXPECT_EQ(Reconnected.lostInGaps, Fate == GapFate::Lost ? Rounds * GapBytes : 0u);
}

// A port nobody listens on right now (the kernel picks it, the test lets it go again).
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t length = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  close(s);
  return ntohs(a.sin_port);
}

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(std::uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Connects, retrying while the machine's listener is not up yet.
int ConnectTo(int port) {
  const auto limit = Clock::now() + std::chrono::seconds(30);
  while (!MachineDone && Clock::now() < limit) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    close(s);
    usleep(20000);
  }
  return -1;
}

int Listen(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = Loopback(port);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 1) != 0) {
    close(s);
    return -1;
  }
  return s;
}

TEST(SerialPeer, ClientsOfTheListeningPortComeAndGoAndBytesWithoutOneAreCounted) {
  const int port = FreePort();
  Fate = GapFate::Lost;
  int code;
  {
    PeerThread peer([port] {
      PeerRounds({[port] { return ConnectTo(port); }, [](int fd) { close(fd); }});
    });
    code = RunProgram(ReconnectProgram, "tcp-listen:127.0.0.1:" + std::to_string(port));
  }
  EXPECT_EQ(code, 0);
  ExpectRoundsSurvived();
}

TEST(SerialPeer, TheListenerThePortConnectsToGoesAwayAndComesBack) {
  const int port = FreePort();
  Fate = GapFate::Lost;
  int code;
  {
    PeerThread peer([port] {
      // Each round a fresh listener: between rounds nobody listens, and the port retries.
      PeerRounds({[port]() -> int {
                    int listener = Listen(port);
                    if (listener < 0) return -1;
                    pollfd p{listener, POLLIN, 0};
                    int fd = poll(&p, 1, 30000) > 0 ? accept(listener, nullptr, nullptr) : -1;
                    close(listener);
                    return fd;
                  },
                  [](int fd) { close(fd); }});
    });
    code = RunProgram(ReconnectProgram, "tcp:127.0.0.1:" + std::to_string(port));
  }
  EXPECT_EQ(code, 0);
  ExpectRoundsSurvived();
}

// The pty's path is announced on standard error; the test catches it in a file.
class StderrToFile {
 public:
  explicit StderrToFile(const std::string& path) : path_(path) {
    saved_ = dup(2);
    int f = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    dup2(f, 2);
    close(f);
  }
  ~StderrToFile() {
    dup2(saved_, 2);
    close(saved_);
  }

 private:
  std::string path_;
  int saved_;
};

std::string PtyPathFrom(const std::string& log) {
  const std::string mark = "COM1: pty ";
  std::string path;
  PeerWait([&] {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(mark, 0) == 0) path = line.substr(mark.size());
    return !path.empty();
  });
  return path;
}

TEST(SerialPeer, ATerminalProgramClosesAndReopensThePtyAndWhatCameBetweenWaitsForIt) {
  Fate = GapFate::HeldForTheNextPeer;
  const std::string log = ::testing::TempDir() + "serial_pty_messages.txt";
  int code;
  {
    StderrToFile capture(log);
    PeerThread peer([log] {
      const std::string path = PtyPathFrom(log);
      if (path.empty()) return;
      PeerRounds({[path] { return open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); },
                  [](int fd) { close(fd); }});
    });
    code = RunProgram(ReconnectProgram, "pty");
  }
  EXPECT_EQ(code, 0);
  ExpectRoundsSurvived();
}


// --- A peer that floods, resets, and the next one ---------------------------------------

// The first peer sends far more than the line takes at once and resets (a TCP reset; on
// the pty, it closes the slave) while the program has not opened the port: the line stands
// full, its receiver holding the first bytes, and nothing reads the peer's descriptor. The
// reset must be noticed all the same, what the peer sent and the line had not taken be
// dropped and counted in the device message, and the next peer's bytes be the next the
// program reads once it opens the port.
const std::string NextPeerMarker = "the next peer, served at once";
constexpr std::size_t ResetFloodBytes = 32 * 1024;
std::atomic<bool> ResetNoticed{false};
struct ResetOutcome {
  bool markerArrived = false;
  std::size_t got = 0;
  std::uint64_t dropped = 0;
  std::uint32_t driverDropped = 0;
} ResetSeen;

bool EndsWithMarker() {
  const std::size_t n = GotCount;
  return n >= NextPeerMarker.size() && GotFrom(n - NextPeerMarker.size(), NextPeerMarker.size()) == NextPeerMarker;
}

void ResetProgram() {
  kernel::InitKernel();
  comdrv::InitComDrv();
  memguard::InstallHeapGuard();
  oxpipe::InitPipeUnit();
  WaitUntil([] { return ResetNoticed.load(); }, 60);
  commpipe::OpenAux(0, Rate115200, 4, 3, 0, PipeSize);
  ReaderTask = kernel::CreateTask(Reader, 0, 9, 500);
  ResetSeen.markerArrived = WaitUntil(EndsWithMarker, 60);
  ResetSeen.got = GotCount;
  ResetSeen.dropped = pc::SerialPortCounters(1).dropped;
  ResetSeen.driverDropped = comdrv::RxDropped;
  commpipe::CloseAux(ReaderTask);
}

// Writes until the descriptor takes no more (at most limit bytes); how many it took.
std::size_t WriteWhileTaken(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += std::size_t(n);
  }
  return done;
}

// The count the device message that starts with prefix gives, or -1.
long DroppedInMessage(const std::string& log, const std::string& prefix) {
  std::ifstream in(log);
  const std::string tail = " bytes it sent that the line had not yet taken were dropped";
  for (std::string line; std::getline(in, line);) {
    const std::size_t count = line.rfind("; ");
    if (line.rfind(prefix, 0) != 0 || count == std::string::npos || line.size() < tail.size() ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
      continue;
    }
    const std::string number = line.substr(count + 2, line.size() - tail.size() - count - 2);
    return number.find_first_not_of("0123456789") == std::string::npos && !number.empty() ? std::stol(number) : -1;
  }
  return -1;
}

bool LogHas(const std::string& log, const std::string& prefix) {
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) return true;
  return false;
}

struct ResetCase {
  const char* name;
  std::string serial;          // the port's backend
  std::function<int()> attach;  // a peer's descriptor, non-blocking
  // Leaves with a reset once all the flood is queued on the machine's side; false if the
  // flood never got there.
  std::function<bool(int)> resetAfterFlood;
  std::string leftPrefix;  // the device message, up to the count
};

void RunResetCase(const ResetCase& c, const std::string& log) {
  std::size_t floodSent = 0;
  bool floodQueued = false;
  int code;
  {
    StderrToFile capture(log);
    PeerThread peer([&] {
      int fd = c.attach();
      if (fd < 0) return;
      floodSent = WriteWhileTaken(fd, Bytes(Flood, 0, ResetFloodBytes));
      floodQueued = c.resetAfterFlood(fd);
      const bool noticed = PeerWait([&] { return LogHas(log, c.leftPrefix); });
      ResetNoticed = true;
      if (!noticed) return;
      int next = c.attach();
      if (next < 0) return;
      WriteAll(next, NextPeerMarker);
      PeerWait([] { return false; }, 90);  // until the machine has ended
      close(next);
    });
    code = RunProgram(ResetProgram, c.serial);
  }
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(floodQueued) << "the flood never reached the machine's side whole";
  ASSERT_GT(floodSent, 8192u) << "the peer could not flood the line";
  ASSERT_TRUE(LogHas(log, c.leftPrefix)) << "the reset was not noticed while the line stood full";
  ASSERT_TRUE(ResetSeen.markerArrived) << "the next peer's bytes never came (" << ResetSeen.got << " bytes read)";
  EXPECT_EQ(ResetSeen.driverDropped, 0u);
  const std::size_t delivered = ResetSeen.got - NextPeerMarker.size();
  // What the program read of the first peer is the flood's beginning, then the next peer.
  EXPECT_EQ(GotFrom(0, delivered), Bytes(Flood, 0, delivered));
  EXPECT_EQ(DroppedInMessage(log, c.leftPrefix), long(ResetSeen.dropped));
  // Every byte of the flood was read or dropped, and the backlog was dropped, not drained.
  EXPECT_EQ(delivered + ResetSeen.dropped, floodSent);
  EXPECT_GT(ResetSeen.dropped, delivered);
  std::remove(log.c_str());
}

enum class ResetLine { TcpListen, Pty };

class SerialReset : public ::testing::TestWithParam<ResetLine> {};

TEST_P(SerialReset, APeerThatFloodsAndResetsIsDroppedAndTheNextIsServedAtOnce) {
  const std::string log = oxtest::TempFile("serial_reset_messages");
  const int port = FreePort();
  std::string ptyPath;
  ResetCase tcp{"tcp-listen", "tcp-listen:127.0.0.1:" + std::to_string(port),
                [port] {
                  int fd = ConnectTo(port);
                  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
                  return fd;
                },
                [](int fd) {
                  // Everything sent is in the machine's socket once nothing waits
                  // unacknowledged; closing with a zero linger resets the connection.
                  int unsent = 1;
                  const auto limit = Clock::now() + std::chrono::seconds(30);
                  while (ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0 && Clock::now() < limit) usleep(2000);
                  linger reset{1, 0};
                  setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                  close(fd);
                  return unsent == 0;
                },
                "COM1: peer left"};
  ResetCase pty{"pty", "pty",
                [&ptyPath, &log] {
                  if (ptyPath.empty()) ptyPath = PtyPathFrom(log);
                  return ptyPath.empty() ? -1 : open(ptyPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
                },
                [](int fd) {
                  // What the slave took waits in the pty for the machine: closing it is leaving.
                  close(fd);
                  return true;
                },
                "COM1: the peer closed "};
  RunResetCase(GetParam() == ResetLine::TcpListen ? tcp : pty, log);
}

INSTANTIATE_TEST_SUITE_P(Lines, SerialReset, ::testing::Values(ResetLine::TcpListen, ResetLine::Pty),
                         [](const ::testing::TestParamInfo<ResetLine>& info) {
                           return info.param == ResetLine::TcpListen ? std::string("TcpListen") : std::string("Pty");
                         });

}  // namespace
