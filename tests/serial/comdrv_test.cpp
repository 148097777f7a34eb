// ComDrv against a scripted UART on the real port bus and 8259: what it programs, its
// ring, and what closing leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/machine/cpu.h"
#include "virtualpc/devices/pic.h"
#include "port/runtime/dosunit.h"
#include "port/runtime/exit.h"
#include "virtualpc/panel/device_messages.h"
#include "serial/comdrv.h"
#include "tests/serial/serial_machine.h"

namespace {

using namespace serial_test;
using ScriptedWrite = ScriptedUart::Write;

ScriptedUart Com1Uart, Com2Uart;

void BootDriver() {
  SetBiosComBases(0x3F8, 0x2F8);
  Com1Uart.AttachAt(0x3F8);
  Com2Uart.AttachAt(0x2F8);
  comdrv::InitComDrv();
}

// --- Programming the line --------------------------------------------------------------

struct OpenCase {
  const char* name;
  // These are the driver's table numbers, not physical values: rate 7 is 9600 baud, parity 4 is
  // none, data bits 3 means 8, stop bits 0 means one.
  Byte port, rate, parity, dataBits, stopBits;
  // The divisor is 115200 over the baud rate: 9600 gives 12, and 110 gives 1047, or 0417h, with
  // the fraction dropped.
  Word divisor;
  Byte lcr;
};

// A machine body takes no arguments, so the case goes in and the results come out through globals
// like these; the expectations are checked after the machine has ended.
OpenCase CurrentOpen;
std::vector<ScriptedWrite> WritesSeen;

void OpenBody() {
  BootDriver();
  const OpenCase& c = CurrentOpen;
  comdrv::ComOpen(c.port, c.rate, c.parity, c.dataBits, c.stopBits);
  // Copied before ComClose, which adds writes of its own to the same record.
  WritesSeen.assign(Com1Uart.writes, Com1Uart.writes + Com1Uart.count);
  comdrv::ComClose();
}

class ComOpenSequence : public ::testing::TestWithParam<OpenCase> {};

TEST_P(ComOpenSequence, WritesDivisorThenFormatThenEnables) {
  CurrentOpen = GetParam();
  ASSERT_EQ(RunMachine(OpenBody), 0);
  const OpenCase& c = CurrentOpen;
  // 80h at offset 3 turns offsets 0 and 1 into the divisor latch; 0417h goes out as 04h, then 17h.
  // Writing the line format clears that bit again, so it has to come before the last write, where
  // offset 1 must be the interrupt enable register. 0Bh raises DTR, RTS and OUT2, and on a PC OUT2
  // lets the UART's interrupt reach the controller.
  std::vector<std::pair<Word, Byte>> got, expected = {
      {3, 0x80}, {1, Byte(c.divisor >> 8)}, {0, Byte(c.divisor)}, {3, c.lcr}, {4, 0x0B}, {1, 0x01}};
  for (const ScriptedWrite& w : WritesSeen) got.push_back({w.offset, w.value});
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComOpenSequence,
    ::testing::Values(OpenCase{"Rate9600_8N1", 0, 7, 4, 3, 0, 0x000C, 0x03},
                      OpenCase{"SevenSpaceTwo", 0, 7, 0, 2, 1, 0x000C, 0x3E},
                      OpenCase{"Rate110_Odd5", 0, 0, 1, 0, 0, 0x0417, 0x08},
                      OpenCase{"Rate115200_Mark6", 0, 11, 2, 1, 0, 0x0001, 0x29},
                      OpenCase{"Port2IsCom1_Even8", 2, 8, 3, 3, 1, 0x0006, 0x1F}),
    [](const auto& info) { return std::string(info.param.name); });

// Port 2 is COM1 again: its base address, vector 0Ch and mask EFh.
Word Port2Base = 0;
bool Port2Vector = false, Port2VectorRestored = false;
Byte MaskBefore = 0, MaskOpen = 0, MaskClosed = 0;
int Com2Writes = -1;
pc::InterruptHandler VectorBefore = nullptr;

void Port2Body() {
  BootDriver();
  // With every line masked, the open must clear just bit 4, IRQ 4: FFh and EFh give EFh, and the
  // close has to bring FFh back.
  pc::OutPort(0x21, 0xFF);
  MaskBefore = pc::InPort(0x21);
  VectorBefore = rt::GetIntVec(0x0C);
  comdrv::ComOpen(2, 7, 4, 3, 0);
  Port2Base = comdrv::ComBase;
  Port2Vector = rt::GetIntVec(0x0C) == comdrv::ComReceiveIrq;
  MaskOpen = pc::InPort(0x21);
  Com2Writes = Com2Uart.count;
  comdrv::ComClose();
  MaskClosed = pc::InPort(0x21);
  Port2VectorRestored = rt::GetIntVec(0x0C) == VectorBefore;
}

TEST(ComOpen, Port2UsesCom1AddressVectorAndMask) {
  ASSERT_EQ(RunMachine(Port2Body), 0);
  EXPECT_EQ(Port2Base, 0x3F8);
  EXPECT_TRUE(Port2Vector);
  EXPECT_EQ(MaskOpen, Byte(MaskBefore & 0xEF));
  EXPECT_EQ(Com2Writes, 0);
  EXPECT_EQ(MaskClosed, 0xFF);
  EXPECT_TRUE(Port2VectorRestored);
}

// A port the BIOS does not know, or a number outside the tables, programs nothing; only
// the absent port is noted as a device message (a bad number is the caller's fault).
struct RefusedCase {
  const char* name;
  // A base of 0 in the BIOS table marks the port as absent, even though Com1Uart is still attached
  // at 3F8h and would record a stray write.
  Word com1Base;
  Byte port, rate, parity, dataBits, stopBits;
  const char* note;  // the start of the device message, or "" for none
};

std::vector<std::string> Notes;
void CollectNote(const std::string& text) { Notes.push_back(text); }

RefusedCase CurrentRefused;
int RefusedWrites = -1;
// Starts at 1 because the expected value, 0, marks the driver as closed.
Word RefusedBase = 1;
bool RefusedVectorKept = false;
Byte RefusedMask = 0;

void RefusedBody() {
  const RefusedCase& c = CurrentRefused;
  SetBiosComBases(c.com1Base, 0x2F8);
  Com1Uart.AttachAt(0x3F8);
  Com2Uart.AttachAt(0x2F8);
  comdrv::InitComDrv();
  pc::OutPort(0x21, 0xFF);
  pc::InterruptHandler before = rt::GetIntVec(0x0C);
  pc::SetMessageSinks({CollectNote, nullptr});  // the machine's own sinks are back at its next power-on
  comdrv::ComOpen(c.port, c.rate, c.parity, c.dataBits, c.stopBits);
  RefusedBase = comdrv::ComBase;
  RefusedVectorKept = rt::GetIntVec(0x0C) == before;
  RefusedMask = pc::InPort(0x21);
  comdrv::ComSend('x');  // closed: touches nothing
  comdrv::ComClose();
  // Counted last, so writes by the refused open, the send and the close would all show.
  RefusedWrites = Com1Uart.count + Com2Uart.count;
}

class ComOpenRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ComOpenRefused, LeavesTheDriverClosedAndThePortsUntouched) {
  CurrentRefused = GetParam();
  Notes.clear();
  ASSERT_EQ(RunMachine(RefusedBody), 0);
  EXPECT_EQ(RefusedWrites, 0);
  EXPECT_EQ(RefusedBase, 0);
  EXPECT_TRUE(RefusedVectorKept);
  EXPECT_EQ(RefusedMask, 0xFF);
  if (*CurrentRefused.note == 0) {
    EXPECT_TRUE(Notes.empty()) << Notes.front();
  } else {
    ASSERT_EQ(Notes.size(), 1u);
    EXPECT_EQ(Notes[0].rfind(CurrentRefused.note, 0), 0u) << Notes[0];
  }
}

// In the five bad-number cases COM1 is present and a single number is out of range. Rate 12,
// parity 5, data bits 4 and stop bits 2 each sit one past the highest number that ComOpenSequence
// opens with. Port 4 is accepted as a number and stands for COM1, hence its message.
INSTANTIATE_TEST_SUITE_P(Cases, ComOpenRefused,
                         ::testing::Values(RefusedCase{"AbsentPort", 0, 0, 7, 4, 3, 0, "COM1: "},
                                           RefusedCase{"AbsentPort4", 0, 4, 7, 4, 3, 0, "COM1: "},
                                           RefusedCase{"PortNumber6", 0x3F8, 6, 7, 4, 3, 0, ""},
                                           RefusedCase{"RateNumber12", 0x3F8, 0, 12, 4, 3, 0, ""},
                                           RefusedCase{"ParityNumber5", 0x3F8, 0, 7, 5, 3, 0, ""},
                                           RefusedCase{"DataBitsNumber4", 0x3F8, 0, 7, 4, 4, 0, ""},
                                           RefusedCase{"StopBitsNumber2", 0x3F8, 0, 7, 4, 3, 2, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A second open without a close must not save its own handler as the vector to restore.
bool ReopenRestoredOriginal = false;

void ReopenBody() {
  BootDriver();
  pc::InterruptHandler original = rt::GetIntVec(0x0C);
  comdrv::ComOpen(0, 7, 4, 3, 0);
  comdrv::ComOpen(0, 8, 4, 3, 0);
  comdrv::ComClose();
  ReopenRestoredOriginal = rt::GetIntVec(0x0C) == original;
}

TEST(ComOpen, OpenWhileOpenStillRestoresTheOriginalVector) {
  ASSERT_EQ(RunMachine(ReopenBody), 0);
  EXPECT_TRUE(ReopenRestoredOriginal);
}

// Opening reads the UART's pending interrupts away, acknowledging each at the controller.
int PendingLeft = -1;

void ClearPendingBody() {
  BootDriver();
  Com1Uart.pendingClears = 3;
  comdrv::ComOpen(0, 7, 4, 3, 0);
  PendingLeft = Com1Uart.pendingClears;
  comdrv::ComClose();
}

TEST(ComOpen, ClearsPendingInterruptsFirst) {
  ASSERT_EQ(RunMachine(ClearPendingBody), 0);
  EXPECT_EQ(PendingLeft, 0);
}

// --- The ring ---------------------------------------------------------------------------

void Receive(int n) {
  pc::Registers r;
  for (int i = 0; i < n; ++i) comdrv::ComReceiveIrq(r);
}

std::uint16_t HeadAtFull = 0, HeadAfterDrop = 0, HeadAfterOneMore = 0;
// EEh is none of the expected values, which are 00h, FFh and 01h.
Byte FirstByte = 0xEE, LastKeptByte = 0xEE, AcceptedAfterGet = 0xEE;

void RingFullBody() {
  BootDriver();
  comdrv::ComOpen(0, 7, 4, 3, 0);
  // RxHead runs over 2049 positions, 0 to 2048, and one stays free to tell full from empty. 2048
  // bytes put it at 2048 with the tail at 0, so the next byte cannot advance it. One ComGet moves
  // the tail to 1, and the byte after that takes position 2048 and wraps the head to 0.
  Receive(2048);
  HeadAtFull = comdrv::RxHead;
  Receive(1);  // the 2049th: no room
  HeadAfterDrop = comdrv::RxHead;
  FirstByte = comdrv::ComGet();
  Receive(1);  // room for one more now
  HeadAfterOneMore = comdrv::RxHead;
  for (int i = 1; i < 2048; ++i) LastKeptByte = comdrv::ComGet();
  AcceptedAfterGet = comdrv::ComGet();
  comdrv::ComClose();
}

TEST(ComRing, Holds2048BytesDropsThe2049thAndTakesOneMoreAfterAGet) {
  ASSERT_EQ(RunMachine(RingFullBody), 0);
  EXPECT_EQ(HeadAtFull, 2048);
  EXPECT_EQ(HeadAfterDrop, 2048);
  EXPECT_EQ(HeadAfterOneMore, 0);
  EXPECT_EQ(FirstByte, 0);
  EXPECT_EQ(LastKeptByte, Byte(2047));
  // Byte 2048 (the dropped one) was overwritten by byte 2049.
  EXPECT_EQ(AcceptedAfterGet, Byte(2049));
}

std::uint16_t TailAfterWrap = 99;
Byte BytesAroundWrap[3] = {};
bool EmptyAfterWrap = false;

void TailWrapBody() {
  BootDriver();
  comdrv::ComOpen(0, 7, 4, 3, 0);
  Receive(2047);
  for (int i = 0; i < 2047; ++i) comdrv::ComGet();  // tail at 2047
  Receive(3);                                      // stored at 2047, 2048, 0
  // The tail goes from 2047 to 2048, 0 and 1, where it meets the head, so the ring reads as empty.
  // The bytes are FFh, 00h and 01h.
  for (Byte& b : BytesAroundWrap) b = comdrv::ComGet();
  TailAfterWrap = comdrv::RxTail;
  EmptyAfterWrap = !comdrv::ComAvail();
  comdrv::ComClose();
}

TEST(ComRing, TailPastTheLastPositionContinuesAtZero) {
  ASSERT_EQ(RunMachine(TailWrapBody), 0);
  EXPECT_EQ(BytesAroundWrap[0], Byte(2047));
  EXPECT_EQ(BytesAroundWrap[1], Byte(2048));
  EXPECT_EQ(BytesAroundWrap[2], Byte(2049));
  EXPECT_EQ(TailAfterWrap, 1);
  EXPECT_TRUE(EmptyAfterWrap);
}

// --- Closing ----------------------------------------------------------------------------

Byte MaskAfterClose = 0;
int WritesBySecondClose = -1, WritesByExitProc = -1;
bool VectorBackAfterClose = false;

void CloseBody() {
  BootDriver();
  // With every line open, the close has to set the bits itself: 18h is bits 3 and 4, IRQ 3 and IRQ
  // 4, though only COM1 was opened. Starting from FFh, as in Port2Body, could not show that.
  pc::OutPort(0x21, 0x00);
  pc::InterruptHandler original = rt::GetIntVec(0x0C);
  comdrv::ComOpen(0, 7, 4, 3, 0);
  comdrv::ComClose();
  MaskAfterClose = pc::InPort(0x21);
  VectorBackAfterClose = rt::GetIntVec(0x0C) == original;
  int before = Com1Uart.count;
  comdrv::ComClose();
  WritesBySecondClose = Com1Uart.count - before;
  before = Com1Uart.count;
  comdrv::ComExitProc();  // as the exit chain would, later
  WritesByExitProc = Com1Uart.count - before;
}

TEST(ComClose, MasksBothLinesRestoresTheVectorAndIsHarmlessTwice) {
  ASSERT_EQ(RunMachine(CloseBody), 0);
  EXPECT_EQ(MaskAfterClose, 0x18);
  EXPECT_TRUE(VectorBackAfterClose);
  EXPECT_EQ(WritesBySecondClose, 0);
  EXPECT_EQ(WritesByExitProc, 0);
}

// A port left open is shut by the exit chain, whatever ends the program.
void LeftOpenBody() {
  BootDriver();
  comdrv::ComOpen(0, 7, 4, 3, 0);
  rt::Halt(3);
}

TEST(ComExitProc, ClosesAPortLeftOpenWhenTheProgramHalts) {
  ASSERT_EQ(RunMachine(LeftOpenBody), 3);
  EXPECT_EQ(comdrv::ComBase, 0);
  // After the six writes of the open: modem control cleared, UART interrupts off.
  ASSERT_EQ(Com1Uart.count, 8);
  // Clearing modem control first drops DTR, RTS and OUT2, which cuts the interrupt line before the
  // write to offset 1 turns its sources off.
  EXPECT_EQ(Com1Uart.writes[6].offset, 4);
  EXPECT_EQ(Com1Uart.writes[6].value, 0x00);
  EXPECT_EQ(Com1Uart.writes[7].offset, 1);
  EXPECT_EQ(Com1Uart.writes[7].value, 0x00);
}

}  // namespace
