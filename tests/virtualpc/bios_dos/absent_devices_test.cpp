// The services of hardware the machine lacks answer as the BIOS does for missing devices.
#include "virtualpc/bios/bios_data.h"
#include "virtualpc/devices/pic.h"
#include "virtualpc/devices/ports.h"
#include "tests/virtualpc/bios_dos/machine_fixture.h"

namespace bios_dos_test {
namespace {

using pc::Byte;
using pc::Word;

// One service call and its expected answer. expectedAx may have no bits outside axMask, or the
// comparison cannot succeed.
struct AbsentCase {
  const char* name;
  Byte vector;
  Word ax, dx;
  bool carry;
  Word expectedAx, axMask;  // compared under the mask
};

// The TEST_F cases below share this fixture but have no parameter, so they must not call GetParam.
class AbsentDevices : public MachineTest, public ::testing::WithParamInterface<AbsentCase> {};

TEST_P(AbsentDevices, AnswerNotPresent) {
  const AbsentCase& c = GetParam();
  pc::Registers r;
  r.ax = c.ax;
  r.dx = c.dx;
  r.bx = 0x5555;
  pc::Interrupt(c.vector, r);
  EXPECT_EQ(r.Carry(), c.carry);
  EXPECT_EQ(r.ax & c.axMask, c.expectedAx);
}

// DiskReset compares AH alone with 0x80, while the serial rows look at bit 15 of AX, the time-out
// bit in AH.
INSTANTIATE_TEST_SUITE_P(
    Services, AbsentDevices,
    ::testing::Values(AbsentCase{"DiskReset", 0x13, 0x0000, 0x0080, true, 0x8000, 0xFF00},
                      AbsentCase{"DiskRead", 0x13, 0x0201, 0x0000, true, 0x8000, 0xFF00},
                      AbsentCase{"AbsoluteRead", 0x25, 0x0000, 0, true, 0x8002, 0xFFFF},
                      AbsentCase{"AbsoluteWrite", 0x26, 0x0000, 0, true, 0x8002, 0xFFFF},
                      AbsentCase{"MouseReset", 0x33, 0x0000, 0, false, 0x0000, 0xFFFF},
                      AbsentCase{"SerialStatusNoPort", 0x14, 0x0300, 0, false, 0x8000, 0x8000},
                      AbsentCase{"SerialSendNoPort", 0x14, 0x0141, 1, false, 0x8000, 0x8000},
                      AbsentCase{"SerialBeyondCom4", 0x14, 0x0300, 9, false, 0x8000, 0x8000}),
    [](const auto& info) { return std::string(info.param.name); });

// A UART stand-in at COM1's base: holding register always empty, one byte to receive.
class ScriptedUart final : public pc::PortDevice {
 public:
  Byte In(Word port) override {
    switch (port - 0x3F8) {
      // Taking the byte drops the line status from 0x61 to 0x60, so a second receive finds nothing
      // ready.
      case 0: received = false; return 'r';
      case 5: return Byte(0x60 | (received ? 0x01 : 0x00));
      default: return 0;
    }
  }
  void Out(Word port, Byte value) override {
    // While bit 7 of the line control register is set, this port takes the low byte of the baud
    // divisor, which must not count as sent data.
    if (port == 0x3F8 && !(lineControl & 0x80)) sent.push_back(char(value));
    if (port == 0x3FB) lineControl = value;
  }
  std::string sent;
  bool received = true;
  Byte lineControl = 0;
};

TEST_F(AbsentDevices, SerialServiceDrivesAPresentPort) {
  ScriptedUart uart;
  pc::AttachPorts(0x3F8, 8, &uart);
  pc::SetLowWord(pc::BiosDataSegment, pc::BdaCom1Base, 0x3F8);
  pc::Registers init = Call(0x14, 0x00E3, 0, 0, 0);  // 9600 baud, 8N1
  // Bit 7 has to be clear again after the divisor was loaded, leaving just the 8N1 bits.
  EXPECT_EQ(uart.lineControl, 0x03);
  EXPECT_FALSE(init.AH() & 0x80);
  EXPECT_FALSE(Call(0x14, 0x0141, 0, 0, 0).AH() & 0x80);
  EXPECT_EQ(uart.sent, "A");
  pc::Registers got = Call(0x14, 0x0200, 0, 0, 0);
  EXPECT_EQ(got.AL(), 'r');
  EXPECT_FALSE(got.AH() & 0x80);
  *pc::LowMem(pc::BiosDataSegment, pc::BdaSerialTimeouts) = 0;  // one look, no waiting
  EXPECT_TRUE(Call(0x14, 0x0200, 0, 0, 0).AH() & 0x80) << "nothing more to receive";
  // The UART is a local, so the bus must let go of it before the test returns. The checks above
  // are EXPECTs, which do not return early.
  pc::AttachPorts(0x3F8, 8, nullptr);
}

TEST_F(AbsentDevices, CoprocessorInterruptAcknowledgesTheController) {
  // Interrupts stay off until the handler is installed, so IRQ 5 cannot arrive through the old
  // vector 0x0D.
  pc::DisableInterrupts();
  pc::RaiseIrq(5);  // stands for an interrupt the handler finds in service
  static bool took;
  took = false;
  pc::SetVectorEntry(0x0D, [](pc::Registers&) {
    took = true;
    pc::Registers r;
    pc::Interrupt(0x75, r);
  });
  pc::EnableInterrupts();
  while (!took) pc::HaltUntilInterrupt();
  // Bit 5 (0x20) stands for IRQ 5. The handler above sends no acknowledgement itself and leaves
  // that to interrupt 0x75.
  EXPECT_EQ(pc::PicInService() & 0x20, 0);
}

}  // namespace
}  // namespace bios_dos_test
