// The kernel's paths on a real PC, counted in the machine's own time: KERNBNCH.EXE, run by
// scripts/bench.sh in DOSBox at a fixed speed (a fixed number of instructions per emulated
// millisecond), so a count of BIOS ticks is a count of instructions.
//
// Every figure is a count of rounds (or loop turns) in a whole number of BIOS ticks, begun
// at a tick's edge; bench.sh turns them into instructions. One line per figure on the
// screen, "name value", and "done" at the end:
//   window      the BIOS ticks of each figure
//   loop        turns of the measuring loop alone (a read of the BIOS tick count)
//   reschedule  Reschedule to a partner of the same priority and back
//   handoff     SemSignal of one semaphore, SemWait on another, the partner the reverse
//   idle1 idle8 turns of a lone busy loop at tick rate 1 and 8: the seven extra ticks a
//               BIOS tick cost the loop what a tick with nothing to switch costs
//   switch1 switch8  the same with two busy loops of one priority and a slice of one
//               tick: every tick switches, from the interrupt to the other loop
#include "kernel/kernel.h"
#include "port/machine/bda.h"
#include "port/runtime/program.h"
#include "port/runtime/text.h"

using namespace kernel;

namespace {

// BIOS ticks per figure: about 1.1 s of the machine's time each.
constexpr pc::Word Window = 20;

pc::Word BiosTicks() { return pc::PeekWord(pc::Bda(pc::BdaTickCount)); }

void WaitForTickEdge() {
  pc::Word now = BiosTicks();
  while (BiosTicks() == now) {
  }
}

// Rounds of body in Window BIOS ticks.
template <typename Body>
std::uint32_t RoundsInWindow(Body body) {
  WaitForTickEdge();
  pc::Word start = BiosTicks();
  std::uint32_t rounds = 0;
  while (pc::Word(BiosTicks() - start) < Window) {
    body();
    ++rounds;
  }
  return rounds;
}

void Report(const char* name, std::uint32_t value) { rt::PrintLn(name, " ", std::int32_t(value)); }

// ---- Voluntary switches ---------------------------------------------------------------

void Yielder(TaskParam) {
  for (;;) Reschedule();
}

Semaphore there = nullptr;
Semaphore back = nullptr;

void Answerer(TaskParam) {
  for (;;) {
    SemWait(there);
    SemSignal(back);
  }
}

std::uint32_t RescheduleRounds() {
  TaskNo partner = CreateTask(Yielder, 0, MyPriority(), 500);
  std::uint32_t rounds = RoundsInWindow([] { Reschedule(); });
  KillTask(partner);
  return rounds;
}

std::uint32_t HandOffRounds() {
  CreateSem(there);
  CreateSem(back);
  SemClear(there);
  SemClear(back);
  TaskNo partner = CreateTask(Answerer, 0, MyPriority(), 500);
  std::uint32_t rounds = RoundsInWindow([] {
    SemSignal(there);
    SemWait(back);
  });
  KillTask(partner);
  RemoveSem(there);
  RemoveSem(back);
  return rounds;
}

// ---- Ticks ------------------------------------------------------------------------------

// One busy loop, run by every spinning task alike: it counts turns until the window ends.
// Each task counts in a counter of its own: a count shared by tasks would lose a whole
// slice of the other task's turns whenever a switch fell between its load and its store.
volatile std::uint32_t turns[2];
volatile bool windowOver = false;
pc::Word windowStart = 0;

void SpinToWindowEnd(TaskParam which) {
  while (!windowOver) {
    if (pc::Word(BiosTicks() - windowStart) >= Window) {
      windowOver = true;
      break;
    }
    turns[which] = turns[which] + 1;
  }
}

std::uint32_t SpinTurns(std::uint16_t tickRate, bool withPartner) {
  SetTickRate(tickRate);
  WaitForTickEdge();
  WaitForTickEdge();  // the old countdown has run out: every tick now at the new rate
  turns[0] = 0;
  turns[1] = 0;
  windowOver = false;
  windowStart = BiosTicks();
  TaskNo partner = 0;
  if (withPartner) partner = CreateTask(SpinToWindowEnd, 1, MyPriority(), 500);
  SpinToWindowEnd(0);
  while (partner > 0 && GetTaskState(partner) != Available) Reschedule();
  SetTickRate(1);
  return turns[0] + turns[1];
}

void MainBlock() {
  InitKernel();
  Report("window", Window);
  Report("loop", RoundsInWindow([] {}));
  Report("reschedule", RescheduleRounds());
  Report("handoff", HandOffRounds());
  Report("idle1", SpinTurns(1, false));
  Report("idle8", SpinTurns(8, false));
  SetSlice(1, 0);
  Report("switch1", SpinTurns(1, true));
  Report("switch8", SpinTurns(8, true));
  SetSlice(2, 0);
  rt::PrintLn("done");
}

}  // namespace

int main(int argc, char** argv) {
  return rt::ProgramMain(argc, argv, {"kernbnch", "The kernel's paths, counted in BIOS ticks"}, MainBlock);
}
