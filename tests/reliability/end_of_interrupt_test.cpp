// Every handler that the 8259 delivers an IRQ to ends it: once the handler (with whatever it
// chains to) returns, the IRQ is no longer in service. A handler that dropped its end of
// interrupt would leave its IRQ and every lower one blocked for good, which the programs
// show only as a hang; here a watch outermost on the IRQ's vector calls the chain as the
// processor does and reads the in-service register when it returns, so a dropped EOI fails
// the case at once (the watch then ends the IRQ itself, and the case goes on).
#include <gtest/gtest.h>

#include <string>

#include "kernel/kernel.h"
#include "port/machine/cpu.h"
#include "port/machine/pic.h"
#include "port/runtime/dosunit.h"
#include "serial/comdrv.h"
#include "tests/popup/popup_machine.h"
#include "tests/serial/serial_machine.h"
#include "virtualpc/devices/pic.h"

namespace {

using pc::Byte;

// --- The watch ---------------------------------------------------------------------------

struct Watch {
  int irq = -1;
  pc::InterruptHandler chain = nullptr;
  int delivered = 0;       // entries with the IRQ in service: real deliveries
  int leftInService = 0;   // of those, returns with it still in service
} watch;

void Watched(pc::Registers& r) {
  const Byte bit = Byte(1u << watch.irq);
  const bool delivered = (pc::ReadPicInService() & bit) != 0;
  pc::CallHandler(watch.chain, r);
  if (!delivered) return;
  ++watch.delivered;
  if ((pc::ReadPicInService() & bit) != 0) {
    ++watch.leftInService;
    pc::SendEndOfInterrupt();
  }
}

// Outermost on the IRQ's vector, over whatever the program has hooked there by now.
void WatchIrq(int irq) {
  watch = Watch{};
  watch.irq = irq;
  watch.chain = rt::GetIntVec(Byte(0x08 + irq));
  rt::SetIntVec(Byte(0x08 + irq), Watched);
}

void Unwatch() { rt::SetIntVec(Byte(0x08 + watch.irq), watch.chain); }

// --- What each case runs -----------------------------------------------------------------

void BiosTimer() {
  WatchIrq(0);
  for (int i = 0; i < 4; ++i) oxtest::Tick();
  Unwatch();
}

void BiosKeyboard() {
  WatchIrq(1);
  popup_test::TypeText("ab");
  Unwatch();
}

// The kernel's timer entry: ticks that chain to the BIOS's handler (which ends the IRQ) and
// ticks that do not (the entry ends it itself), also while the kernel is busy.
void KernelTimer() {
  kernel::InitKernel();
  kernel::SetTickRate(3);
  WatchIrq(0);
  for (int i = 0; i < 7; ++i) oxtest::Tick();
  kernel::EnterKernel();
  for (int i = 0; i < 4; ++i) oxtest::Tick();
  kernel::LeaveKernel();
  Unwatch();
}

// The popup unit's keyboard hook, which chains to the BIOS's; also while the kernel is busy.
void PopupKeyboard() {
  popup_test::InitAll();
  kernel::Reschedule();
  WatchIrq(1);
  popup_test::TypeText("xy");
  kernel::EnterKernel();
  popup_test::TypeText("z");
  kernel::LeaveKernel();
  Unwatch();
}

// ComDrv's receive interrupt, on a scripted UART at COM1.
serial_test::ScriptedUart Com1;

void SerialReceive() {
  serial_test::SetBiosComBases(0x3F8, 0x2F8);
  Com1.AttachAt(0x3F8);
  comdrv::InitComDrv();
  comdrv::ComOpen(0, 7, 4, 3, 0);
  WatchIrq(4);
  for (int i = 0; i < 5; ++i) pc::RaiseIrq(4);
  Unwatch();
  comdrv::ComClose();
}

struct Case {
  const char* name;
  void (*body)();
  int minimumDeliveries;
};

const Case cases[] = {
    {"BiosTimer", BiosTimer, 4},
    {"BiosKeyboard", BiosKeyboard, 4},   // a make and a break code per key
    {"KernelTimer", KernelTimer, 11},
    {"PopupKeyboard", PopupKeyboard, 6},
    {"ComReceiveIrq", SerialReceive, 5},
};

class EndOfInterrupt : public ::testing::TestWithParam<Case> {};

TEST_P(EndOfInterrupt, TheIrqIsNoLongerInServiceOnceItsHandlerReturns) {
  EXPECT_EQ(oxtest::Run(GetParam().body), 0);
  EXPECT_GE(watch.delivered, GetParam().minimumDeliveries) << "the IRQ was not delivered through its vector";
  EXPECT_EQ(watch.leftInService, 0) << "of " << watch.delivered << " deliveries, " << watch.leftInService
                                    << " returned with the IRQ still in service (no end of interrupt)";
}

INSTANTIATE_TEST_SUITE_P(Handlers, EndOfInterrupt, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
