// The 8250 model and its host backends on the device library, the processor not powered:
// the 8259 holds the request lines for the test to look at.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "virtualpc/devices/lowmem.h"
#include "virtualpc/devices/ports.h"
#include "virtualpc/devices/serial_backend.h"
#include "virtualpc/devices/uart.h"
#include "virtualpc/devices/uart_model.h"
#include "tests/virtualpc/devices/observe.h"

namespace {

using namespace std::chrono_literals;
using pc::Byte;
using pc::Word;

constexpr Word Base = pc::Com1Base;

// Wait for a device thread's outcome; the bound only keeps a broken build from hanging.
bool Eventually(const std::function<bool()>& done) {
  // The steady clock keeps the bound independent of changes to the wall clock. The condition is
  // tested once more after the deadline, so an outcome reached during the last sleep still counts.
  auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(200us);
  }
  return done();
}

Byte Lsr() { return pc::InPort(Base + pc::UartLineStatus); }

// 115200 / divisor baud, the given LCR, receive interrupt on, OUT2 on.
void Program(Word divisor, Byte lcr) {
  // Bit 7 of the line control register turns the data and interrupt enable ports into the two
  // halves of the divisor latch. Divisor 12 goes out as 0Ch, then 00h.
  pc::OutPort(Base + pc::UartLineControl, 0x80);
  pc::OutPort(Base + pc::UartData, Byte(divisor));
  pc::OutPort(Base + pc::UartIntEnable, Byte(divisor >> 8));
  // The given value must have bit 7 clear: that hands the two ports back to data and interrupt
  // enable. Otherwise the last write below would land in the divisor's high byte.
  pc::OutPort(Base + pc::UartLineControl, lcr);
  pc::OutPort(Base + pc::UartModemControl, 0x0B);
  pc::OutPort(Base + pc::UartIntEnable, 0x01);
}

// Waits for the holding register to empty, so that a byte is not written over one still waiting. A
// failed ASSERT returns from this helper, not from the calling test.
void Send(Byte b) {
  ASSERT_TRUE(Eventually([] { return (Lsr() & pc::LsrTransmitEmpty) != 0; }));
  pc::OutPort(Base + pc::UartData, b);
}

// Read n bytes as the program would, polling data ready.
std::string Receive(std::size_t n) {
  // Drains whatever is ready on each poll, so the result can be longer than n, and after the time
  // limit it can be shorter. Comparing the whole string therefore catches surplus bytes already
  // received as well as missing ones.
  std::string got;
  Eventually([&] {
    while (Lsr() & pc::LsrDataReady) got.push_back(char(pc::InPort(Base + pc::UartData)));
    return got.size() >= n;
  });
  return got;
}

void PowerOn(const std::string& com1, const std::string& com2 = "none") {
  pc::MachineConfig config;
  config.serial1 = com1;
  config.serial2 = com2;
  pc::SerialPowerOn(config);
}

// Declared first in a test, it powers the ports off on every way out of the body, including the
// early return of a failed ASSERT and an exception from PowerOn.
struct PowerOffAtEnd {
  ~PowerOffAtEnd() { pc::SerialPowerOff(); }
};

// The bits are one start bit, the data bits, an optional parity bit and the stop bits. LCR 3Eh
// gives 1 + 7 + 1 + 2 = 11, and 04h gives 1 + 5 + 1.5 = 7.5.
TEST(UartLine, CharacterTimeCountsEveryBitOfTheFormat) {
  struct Case {
    unsigned divisor;
    Byte lcr;
    double bits;
  } cases[] = {
      {12, 0x03, 10},   // 9600 8N1
      {1, 0x03, 10},    // 115200 8N1
      {6, 0x3E, 11},    // 7 data, space parity, 2 stop
      {0x417, 0x1B, 11},  // 110 8E1
      {12, 0x04, 7.5},  // 5 data bits: the second stop bit is half a bit
      {0, 0x03, 10},    // divisor 0 counts as 65536
  };
  for (const Case& c : cases) {
    // For divisor 12 this is 9600 baud, so ten bits take about 1041667 ns. For divisor 0 it is
    // about 1.76 baud, or some 5.7 seconds a character.
    double baud = 115200.0 / (c.divisor ? c.divisor : 65536);
    double expectedNs = c.bits / baud * 1e9;
    EXPECT_NEAR(double(pc::CharacterTime(c.divisor, c.lcr).count()), expectedNs, 1.0)
        << "divisor " << c.divisor << " lcr " << int(c.lcr);
  }
}

TEST(UartSpec, FormsAreCheckedBeforeAnythingOpens) {
  struct Case {
    const char* spec;
    bool good;
  } cases[] = {
      {"none", true},           {"loopback", true},         {"pty", true},
      {"tcp:localhost:5000", true}, {"tcp::5000", true},    {"tcp-listen:5000", true},
      {"tcp-listen:[::1]:23", true}, {"/dev/ttyS0", true},  {"", false},
      {"tcp:host:", false},     {"tcp:host:99999", false},  {"tcp-listen:x:0", false},
      {"tcp:host:12ab", false}, {"serial", false},          {"Pty", false},
  };
  // CheckSerialSpec returns an empty string for a spec it accepts. The refused rows cover a
  // missing port, port 0, a port above 65535, trailing letters and a wrong letter case.
  for (const Case& c : cases) EXPECT_EQ(pc::CheckSerialSpec(c.spec).empty(), c.good) << "'" << c.spec << "'";
}

// A bare number is taken as a port, just like a number after a lone colon. The brackets that keep
// an IPv6 address's colons apart from the port are stripped from the host.
TEST(UartSpec, EmptyHostMeansTheLoopbackAddress) {
  auto hp = pc::ParseHostPort(":4000");
  ASSERT_TRUE(hp);
  EXPECT_EQ(hp->host, "127.0.0.1");
  EXPECT_EQ(hp->port, "4000");
  hp = pc::ParseHostPort("4000");
  ASSERT_TRUE(hp);
  EXPECT_EQ(hp->host, "127.0.0.1");
  hp = pc::ParseHostPort("[::1]:4000");
  ASSERT_TRUE(hp);
  EXPECT_EQ(hp->host, "::1");
}

TEST(UartPower, AbsentPortHasBiosAddressZeroAndAnEmptyBus) {
  PowerOffAtEnd off;
  // A nonzero value is planted first, so reading 0 later proves that power-on wrote the entry for
  // the absent port.
  pc::SetLowWord(pc::BiosDataSegment, pc::BdaCom1Base, 0x1234);
  PowerOn("none", "loopback");
  EXPECT_EQ(pc::LowWord(pc::BiosDataSegment, pc::BdaCom1Base), 0);
  EXPECT_EQ(pc::LowWord(pc::BiosDataSegment, pc::BdaCom2Base), pc::Com2Base);
  EXPECT_EQ(pc::InPort(pc::Com1Base + pc::UartLineStatus), 0xFF);
  EXPECT_NE(pc::InPort(pc::Com2Base + pc::UartLineStatus), 0xFF);
}

// The message must name both the device path and the system's reason, so the user can tell which
// setting failed and why.
TEST(UartPower, MissingDeviceIsAClearStartUpError) {
  PowerOffAtEnd off;
  try {
    PowerOn("/dev/no-such-serial-device");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/dev/no-such-serial-device"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
  }
  // Nothing half-made is left on the bus.
  EXPECT_EQ(pc::InPort(pc::Com1Base + pc::UartLineStatus), 0xFF);
}

TEST(UartPower, UnknownBackendIsRefused) {
  PowerOffAtEnd off;
  EXPECT_THROW(PowerOn("bogus"), std::runtime_error);
}

// With bit 7 of LCR set, 34h and 12h go into the divisor latch as 1234h. Once it is cleared, the
// interrupt enable register must still hold the 05h written before, and the counter must show no
// byte sent.
TEST(UartRegisters, DivisorLatchSharesTheDataAndEnablePorts) {
  PowerOffAtEnd off;
  PowerOn("loopback");
  pc::OutPort(Base + pc::UartIntEnable, 0x05);
  pc::OutPort(Base + pc::UartLineControl, 0x83);
  pc::OutPort(Base + pc::UartData, 0x34);
  pc::OutPort(Base + pc::UartIntEnable, 0x12);
  EXPECT_EQ(pc::InPort(Base + pc::UartData), 0x34);
  EXPECT_EQ(pc::InPort(Base + pc::UartIntEnable), 0x12);
  pc::OutPort(Base + pc::UartLineControl, 0x03);
  EXPECT_EQ(pc::InPort(Base + pc::UartIntEnable), 0x05);
  EXPECT_EQ(pc::InPort(Base + pc::UartLineControl), 0x03);
  // The divisor write sent nothing.
  EXPECT_EQ(pc::SerialPortCounters(1).sent, 0u);
  pc::OutPort(Base + pc::UartScratch, 0xA5);
  EXPECT_EQ(pc::InPort(Base + pc::UartScratch), 0xA5);
}

TEST(UartRegisters, LoopbackReturnsBytesMaskedToTheDataBits) {
  PowerOffAtEnd off;
  PowerOn("loopback");
  Program(1, 0x02);  // 7 data bits
  for (Byte b : {Byte(0x41), Byte(0xFF), Byte(0x80)}) Send(b);
  // The explicit length 3 is needed because the last expected byte is zero: 80h loses its top bit
  // under 7 data bits, as FFh becomes 7Fh.
  EXPECT_EQ(Receive(3), std::string("\x41\x7F\x00", 3));
  EXPECT_TRUE(Eventually([] { return (Lsr() & pc::LsrTransmitterIdle) != 0; }));
  EXPECT_EQ(pc::SerialPortCounters(1).sent, 3u);
  EXPECT_EQ(pc::SerialPortCounters(1).received, 3u);
}

TEST(UartInterrupts, RequestStaysUpWhileReceivedBytesWait) {
  PowerOffAtEnd off;
  PowerOn("loopback");
  Program(1, 0x03);
  Send('a');
  Send('b');
  ASSERT_TRUE(Eventually([] { return observe::IrqHigh(pc::Com1Irq); }));
  // Identification 04h means received data available.
  EXPECT_EQ(pc::InPort(Base + pc::UartIntId), 0x04);
  // Both bytes arrive; after the first is read the line is still up for the second.
  ASSERT_TRUE(Eventually([] {
    return pc::SerialPortCounters(1).sent == 2 && (Lsr() & pc::LsrTransmitterIdle);
  }));
  // Looks again after both bytes have left the transmitter, so the reads below start with two
  // bytes received or on their way.
  ASSERT_TRUE(Eventually([] { return pc::InPort(Base + pc::UartIntId) == 0x04; }));
  std::string got(1, char(pc::InPort(Base + pc::UartData)));
  // The second byte may become visible only after the first has been read, hence the wait before
  // the line is checked.
  ASSERT_TRUE(Eventually([] { return (Lsr() & pc::LsrDataReady) != 0; }));
  EXPECT_TRUE(observe::IrqHigh(pc::Com1Irq));
  got.push_back(char(pc::InPort(Base + pc::UartData)));
  EXPECT_EQ(got, "ab");
  // Reading the last waiting byte withdraws the request; no separate acknowledgement is needed.
  EXPECT_FALSE(observe::IrqHigh(pc::Com1Irq));
  EXPECT_EQ(pc::InPort(Base + pc::UartIntId), pc::IirNoneItPending);
}

TEST(UartInterrupts, Out2GatesTheLine) {
  PowerOffAtEnd off;
  PowerOn("loopback");
  Program(1, 0x03);
  pc::OutPort(Base + pc::UartModemControl, 0x03);  // DTR, RTS, no OUT2
  Send('x');
  ASSERT_TRUE(Eventually([] { return (Lsr() & pc::LsrDataReady) != 0; }));
  EXPECT_EQ(pc::InPort(Base + pc::UartIntId), 0x04);  // pending in the UART...
  EXPECT_FALSE(observe::IrqHigh(pc::Com1Irq));            // ...but not on the line
  // 0Bh is DTR, RTS and OUT2. Setting OUT2 lets the interrupt already pending through at once,
  // with no new byte needed.
  pc::OutPort(Base + pc::UartModemControl, 0x0B);
  EXPECT_TRUE(observe::IrqHigh(pc::Com1Irq));
  // Disabling the receive interrupt lowers the line even though the byte is still unread.
  pc::OutPort(Base + pc::UartIntEnable, 0x00);
  EXPECT_FALSE(observe::IrqHigh(pc::Com1Irq));
}

TEST(UartInterrupts, TransmitEmptyIsIdentifiedOnceAndBelowReceivedData) {
  PowerOffAtEnd off;
  PowerOn("loopback");
  Program(1, 0x03);
  // Enabling this interrupt while the holding register is already empty raises a request straight
  // away, without any byte having been sent.
  pc::OutPort(Base + pc::UartIntEnable, 0x02);  // THRE only; the holding register is empty
  EXPECT_TRUE(observe::IrqHigh(pc::Com1Irq));
  EXPECT_EQ(pc::InPort(Base + pc::UartIntId), 0x02);
  EXPECT_EQ(pc::InPort(Base + pc::UartIntId), pc::IirNoneItPending);  // reading it cleared it
  EXPECT_FALSE(observe::IrqHigh(pc::Com1Irq));
  // Now both sources are enabled. After the byte loops back, the identification must be 04h for
  // received data and not 02h for the empty holding register, because received data ranks higher.
  pc::OutPort(Base + pc::UartIntEnable, 0x03);
  Send('q');
  ASSERT_TRUE(Eventually([] { return (Lsr() & pc::LsrDataReady) != 0; }));
  EXPECT_EQ(pc::InPort(Base + pc::UartIntId), 0x04);
}

TEST(UartInterrupts, ModemStatusShowsThePeerAndTheLoopBit) {
  PowerOffAtEnd off;
  PowerOn("loopback");
  // B0h is carrier detect (80h), DSR (20h) and CTS (10h): the loopback backend shows up as a peer
  // that is present and ready.
  ASSERT_TRUE(Eventually([] { return (pc::InPort(Base + pc::UartModemStatus) & 0xB0) == 0xB0; }));
  // In loop mode the modem status inputs come from the UART's own outputs. With DTR alone set, the
  // upper four bits read 20h and the backend's carrier and CTS disappear.
  pc::OutPort(Base + pc::UartModemControl, pc::McrLoop | pc::McrDtr);
  EXPECT_EQ(pc::InPort(Base + pc::UartModemStatus) & 0xF0, 0x20);  // DSR follows DTR
}

// A peer on a pty, opened through the path the port announced.
int OpenPtyPeer() {
  std::string path = observe::WaitForMessage("COM1: pty ");
  EXPECT_FALSE(path.empty());
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  EXPECT_GE(fd, 0) << path;
  termios raw{};
  tcgetattr(fd, &raw);
  // Raw mode turns off echo, line buffering and character translation, so binary bytes pass
  // unchanged and nothing is echoed back to the port.
  cfmakeraw(&raw);
  tcsetattr(fd, TCSANOW, &raw);
  return fd;
}

// Works for sockets and ptys alike. Neither read may block, or the time limit in Eventually would
// never be checked.
std::string ReadAll(int fd, std::size_t n) {
  std::string got;
  char buffer[4096];
  Eventually([&] {
    ssize_t k = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // recv fails with ENOTSOCK on a pty, so the descriptor is made non-blocking and read instead.
    // It stays non-blocking afterwards.
    if (k < 0 && errno == ENOTSOCK) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      k = read(fd, buffer, sizeof buffer);
    }
    if (k > 0) got.append(buffer, std::size_t(k));
    return got.size() >= n;
  });
  return got;
}

TEST(UartPty, SlaveIsPrivateAndCarriesBothDirections) {
  PowerOffAtEnd off;
  PowerOn("pty");
  std::string path = observe::WaitForMessage("COM1: pty ");
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Mode 0600 gives read and write access to the owner and nothing to anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int peer = OpenPtyPeer();
  Program(12, 0x03);
  for (char c : std::string("hello")) Send(Byte(c));
  EXPECT_EQ(ReadAll(peer, 5), "hello");
  // 01h and FEh are a control character and a byte above 7Fh, which show that the path is clean
  // for 8-bit data.
  ASSERT_EQ(write(peer, "\x01\xFEz", 3), 3);
  EXPECT_EQ(Receive(3), "\x01\xFEz");
  close(peer);
}

TEST(UartPty, AbsentPeerNeverStallsTheTransmitter) {
  PowerOffAtEnd off;
  PowerOn("pty");
  Program(1, 0x03);
  // Far more than a pty holds unread: the holding register keeps emptying regardless.
  for (int i = 0; i < 6000; ++i) Send(Byte(i));
  // Bytes count as sent although no peer has read them.
  EXPECT_TRUE(Eventually([] { return pc::SerialPortCounters(1).sent == 6000; }));
  // A peer that comes late still gets a working line.
  int peer = OpenPtyPeer();
  // Throws away what was queued for the peer before it opened the line, leaving the exchange below
  // to start fresh.
  tcflush(peer, TCIFLUSH);
  ASSERT_EQ(write(peer, "ok", 2), 2);
  EXPECT_EQ(Receive(2), "ok");
  close(peer);
}

// At 115200 8N1 a character takes about 87 microseconds, so over 1100 of the 3000 bytes could
// arrive during the 100 ms pause. All of them must still come out, in order.
TEST(UartPty, ReceiverHoldsBytesTheProgramReadsLateInsteadOfLosingThem) {
  PowerOffAtEnd off;
  PowerOn("pty");
  int peer = OpenPtyPeer();
  Program(1, 0x03);
  std::string sent;
  for (int i = 0; i < 3000; ++i) sent.push_back(char('A' + i % 26));
  ASSERT_EQ(write(peer, sent.data(), sent.size()), ssize_t(sent.size()));
  // Read nothing for a while: an 8250 would overrun here.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Receive(sent.size()), sent);
  close(peer);
}

// The address leaves the port at 0, so the system picks a free one and getsockname reports it
// through port. The caller closes the returned descriptor.
int ListenOnLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 1);
  socklen_t length = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  port = ntohs(a.sin_port);
  return fd;
}

// Returns -1 if nobody accepts the connection; otherwise the caller owns the socket.
int ConnectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(Word(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(UartTcp, ConnectingPortCountsLostBytesAndReconnectsWhenThePeerReturns) {
  PowerOffAtEnd off;
  int port = 0;
  int listener = ListenOnLoopback(port);
  // Opening and closing a listener yields a port number that was free a moment ago, so the first
  // connection attempts find nobody.
  close(listener);  // nobody there yet
  PowerOn("tcp:127.0.0.1:" + std::to_string(port));
  Program(1, 0x03);
  for (char c : std::string("lost")) Send(Byte(c));
  EXPECT_TRUE(Eventually([] { return pc::SerialPortCounters(1).lost == 4; }));
  // The peer appears; the port finds it within its retry period.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  // Allows the same port to be bound again even if earlier connections on it linger in the system.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(Word(port));
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  listen(fd, 1);
  // Blocks until the port's next connection attempt arrives.
  int peer = accept(fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  // accept can return before the device thread has noticed the connection. Waiting for its message
  // keeps the next bytes from being counted as lost.
  ASSERT_FALSE(observe::WaitForMessage("COM1: connected to").empty());
  for (char c : std::string("found")) Send(Byte(c));
  EXPECT_EQ(ReadAll(peer, 5), "found");
  ASSERT_EQ(send(peer, "back", 4, 0), 4);
  EXPECT_EQ(Receive(4), "back");
  close(peer);
  close(fd);
  EXPECT_FALSE(observe::WaitForMessage("COM1: peer 127.0.0.1").empty());
}

TEST(UartTcp, ListeningPortServesOnePeerAfterAnother) {
  PowerOffAtEnd off;
  int port = 0;
  close(ListenOnLoopback(port));
  PowerOn("tcp-listen:" + std::to_string(port));
  // A listening spec without a host binds to the loopback address.
  EXPECT_NE(observe::WaitForMessage("COM1: listening on ").find("127.0.0.1:"), std::string::npos);
  Program(1, 0x03);
  // The second round shows that the listener outlives its first peer.
  for (int round = 0; round < 2; ++round) {
    int peer = ConnectTo(port);
    ASSERT_GE(peer, 0);
    // Bit 80h is carrier detect: it rises once the port has taken the connection, which may be
    // later than connect returning.
    ASSERT_TRUE(Eventually([] { return (pc::InPort(Base + pc::UartModemStatus) & 0x80) != 0; }));
    std::string word = "peer" + std::to_string(round);
    ASSERT_EQ(send(peer, word.data(), word.size(), 0), ssize_t(word.size()));
    EXPECT_EQ(Receive(word.size()), word);
    Send('!');
    EXPECT_EQ(ReadAll(peer, 1), "!");
    close(peer);
    // Carrier drops once the peer has gone.
    ASSERT_TRUE(Eventually([] { return (pc::InPort(Base + pc::UartModemStatus) & 0x80) == 0; }));
  }
}

TEST(UartTcp, ListeningOnAPortInUseIsAStartUpError) {
  PowerOffAtEnd off;
  int port = 0;
  // This listener stays open during PowerOn, so the port's own bind to the same address must fail,
  // and the failure surfaces as an exception from power-on.
  int taken = ListenOnLoopback(port);
  EXPECT_THROW(PowerOn("tcp-listen:127.0.0.1:" + std::to_string(port)), std::runtime_error);
  close(taken);
}

}  // namespace
