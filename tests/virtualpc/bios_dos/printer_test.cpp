// Interrupt 17h on the printer port, and print screen through it.
#include <string>

#include "virtualpc/bios/bios_data.h"
#include "virtualpc/devices/printer_port.h"
#include "tests/virtualpc/bios_dos/machine_fixture.h"

namespace bios_dos_test {
namespace {

using pc::Byte;
using pc::Word;

// A printer that keeps what it is given, and can be made busy.
class PaperRoll final : public pc::PrinterBackend {
 public:
  bool Attached() const override { return true; }
  bool Busy() override { return busy; }
  // Accepts each byte even when busy is set, so any refusal the tests see was decided before the
  // backend was reached.
  bool Write(Byte c) override {
    text.push_back(char(c));
    return true;
  }
  void Initialise() override { ++resets; }
  std::string text;
  bool busy = false;
  int resets = 0;
};

// The roll is not attached by default, so a test that never calls SetBackend sees an empty port.
class Printer : public MachineTest {
 protected:
  // The roll is a member and dies with the test, so the port must let go of it first.
  void TearDown() override {
    pc::Printer().SetBackend(nullptr);
    MachineTest::TearDown();
  }
  static Byte Status(Word printer = 0) { return Call(0x17, 0x0200, 0, 0, printer).AH(); }
  // The character goes in AL and the printer number in DX. Casting to Byte first keeps a negative
  // char from spilling sign bits into AH, which selects the function.
  static Byte Print(char c, Word printer = 0) { return Call(0x17, Word(0x0000 | Byte(c)), 0, 0, printer).AH(); }
  PaperRoll roll;
};

TEST_F(Printer, WithoutAPrinterThePortReportsAnIoErrorAndNotSelected) {
  EXPECT_EQ(Status(), pc::PrinterNotBusy | pc::PrinterIoError);
  EXPECT_TRUE(Print('x') & pc::PrinterTimeout);
  EXPECT_EQ(Call(0x17, 0x0100).AH(), pc::PrinterNotBusy | pc::PrinterIoError);
}

// The acknowledge bit appears in the answer to a printed byte, not in a plain status call. One
// reset in total means that only function 01h initialises the printer, not attaching it or
// printing.
TEST_F(Printer, AttachedPrinterTakesBytesAndAcknowledges) {
  pc::Printer().SetBackend(&roll);
  EXPECT_EQ(Status(), pc::PrinterNotBusy | pc::PrinterSelected);
  EXPECT_EQ(Print('h'), pc::PrinterNotBusy | pc::PrinterSelected | pc::PrinterAcknowledge);
  Print('i');
  EXPECT_EQ(roll.text, "hi");
  Call(0x17, 0x0100);
  EXPECT_EQ(roll.resets, 1);
}

// status is the expected answer before a byte is sent; the test adds the timeout or acknowledge
// bit to it.
struct StateCase {
  const char* name;
  bool paperOut, error, busy;
  Byte status;
};

// Printer already derives from the gtest Test class, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PrinterStates : public Printer, public ::testing::WithParamInterface<StateCase> {};

TEST_P(PrinterStates, BusyRefusesBytesWhileNoPaperOrOffLineKeepsThem) {
  const StateCase& c = GetParam();
  pc::Printer().SetBackend(&roll);
  pc::Printer().SetPaperOut(c.paperOut);
  pc::Printer().SetError(c.error);
  roll.busy = c.busy;
  *pc::LowMem(pc::BiosDataSegment, pc::BdaPrinterTimeouts) = 0;  // no waiting for a busy printer
  EXPECT_EQ(Status(), c.status);
  if (c.busy) {
    EXPECT_EQ(Print('z'), c.status | pc::PrinterTimeout);
    EXPECT_EQ(roll.text, "");
  } else {
    // The byte goes into the printer's buffer, to be printed once it is ready again (the
    // backend holds it meanwhile), so a byte handed over as the paper ran out is not lost.
    EXPECT_EQ(Print('z'), c.status | pc::PrinterAcknowledge);
    EXPECT_EQ(roll.text, "z");
  }
  pc::Printer().SetPaperOut(false);
  pc::Printer().SetError(false);
  roll.busy = false;
  EXPECT_FALSE(Print('z') & pc::PrinterTimeout) << "prints again once the state is cleared";
}

// PrinterNotBusy is set when the printer is ready, so the busy case is the one that lacks it.
INSTANTIATE_TEST_SUITE_P(
    States, PrinterStates,
    ::testing::Values(
        StateCase{"PaperOut", true, false, false, pc::PrinterNotBusy | pc::PrinterSelected | pc::PrinterOutOfPaper},
        StateCase{"Error", false, true, false, pc::PrinterNotBusy | pc::PrinterIoError},
        StateCase{"Busy", false, false, true, pc::PrinterSelected}),
    [](const auto& info) { return std::string(info.param.name); });

// Printer numbers count from 0. The empty roll shows that bytes for printers 1 and 2 are not
// passed on to the first.
TEST_F(Printer, OnlyTheFirstPrinterExists) {
  pc::Printer().SetBackend(&roll);
  EXPECT_EQ(Status(1), pc::PrinterTimeout | pc::PrinterIoError);
  EXPECT_TRUE(Print('q', 2) & pc::PrinterTimeout);
  EXPECT_EQ(roll.text, "");
}

// The text fills row 0, leaves row 1 blank and puts two leading blanks before the word in row 2;
// these are kept, as only trailing ones are dropped. Rows 3 to 24 add 22 bare line ends, so the
// print always covers the full screen.
TEST_F(Printer, PrintScreenSendsTheRowsWithoutTrailingBlanks) {
  pc::Printer().SetBackend(&roll);
  for (char c : std::string("top\r\n\n  two"))
    Call(0x10, Word(0x0E00 | Byte(c)));
  Call(0x05, 0);
  std::string expected = "top\r\n\r\n  two\r\n";
  for (int row = 3; row < 25; ++row) expected += "\r\n";
  EXPECT_EQ(roll.text, expected);
  // The status byte of print screen is 0 after success and FFh after a failure, as the next test
  // expects.
  EXPECT_EQ(*pc::LowMem(pc::PrintScreenSegment, 0), 0);
}

TEST_F(Printer, PrintScreenWithoutAPrinterFails) {
  Call(0x10, 0x0E41);
  Call(0x05, 0);
  EXPECT_EQ(*pc::LowMem(pc::PrintScreenSegment, 0), 0xFF);
}

// Here the print is started by the key's scan codes, not by a direct call of interrupt 05h, and
// must be finished by the time Type returns.
TEST_F(Printer, PrintScreenKeyPrintsFromTheKeyboardInterrupt) {
  pc::Printer().SetBackend(&roll);
  Call(0x10, 0x0E50);
  Type({0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA});
  EXPECT_EQ(roll.text.substr(0, 3), "P\r\n");
  EXPECT_TRUE(Call(0x16, 0x0100).Zero()) << "no key word for Print Screen";
}

}  // namespace
}  // namespace bios_dos_test
