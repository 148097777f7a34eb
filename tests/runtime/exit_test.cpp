// Every way a program ends runs the exit chain once, in reverse order of installation, and
// RunProgram returns the exit code.
#include "port/runtime/exit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "port/machine/stack.h"
#include "port/runtime/heap.h"
#include "program_fixture.h"

namespace {

using runtime_test::RunMain;

// Three units' exit procedures, each saving the head it found and putting it back.
std::string ran;
rt::ExitProcedure savedA, savedB, savedC;
int codeSeenInExit = -1, errorSeenInExit = -1;

void ExitA() {
  rt::ExitChainHead = savedA;
  ran += 'A';
  codeSeenInExit = rt::ExitCode();
  errorSeenInExit = rt::ErrorCode();
}
void ExitB() {
  rt::ExitChainHead = savedB;
  ran += 'B';
}
void ExitC() {
  rt::ExitChainHead = savedC;
  ran += 'C';
}

void InstallThree(rt::ExitProcedure last = ExitC) {
  savedA = rt::ExitChainHead;
  rt::ExitChainHead = ExitA;
  savedB = rt::ExitChainHead;
  rt::ExitChainHead = ExitB;
  savedC = rt::ExitChainHead;
  rt::ExitChainHead = last;
}

TEST(ExitChain, EndOfMainBlockIsCodeZeroAndRunsTheChainBackwards) {
  int code = RunMain([] {
    InstallThree();
    ran += 'M';
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ran, "MCBA");
  EXPECT_EQ(rt::ExitChainHead, nullptr);
}

bool afterHalt = false;

TEST(ExitChain, HaltEndsTheMainBlockWithItsCode) {
  int code = RunMain([] {
    InstallThree();
    rt::Halt(7);
    afterHalt = true;
  });
  EXPECT_EQ(code, 7);
  EXPECT_FALSE(afterHalt);
  EXPECT_EQ(ran, "CBA");
  EXPECT_EQ(codeSeenInExit, 7);
  EXPECT_EQ(errorSeenInExit, 0);
}

TEST(ExitChain, RunTimeErrorRunsTheChainAndShowsItsMessage) {
  int code = RunMain([] {
    InstallThree();
    rt::HeapAllocate(std::size_t(rt::HeapLargestFree()) + 1);
  });
  EXPECT_EQ(code, 203);
  EXPECT_EQ(ran, "CBA");
  EXPECT_EQ(codeSeenInExit, 203);
  EXPECT_EQ(errorSeenInExit, 203);
  EXPECT_EQ(runtime_test::RowStart(0, 33), "Run-time error 203: heap overflow");
}

// A halt from inside an exit procedure ends only that procedure; it is not run again.
int haltingProcedureRuns = 0;
void ExitHaltingAgain() {
  rt::ExitChainHead = savedC;
  ++haltingProcedureRuns;
  ran += 'H';
  rt::Halt(9);
  ran += '!';
}

TEST(ExitChain, HaltInsideAnExitProcedureGoesOnWithTheRest) {
  int code = RunMain([] {
    InstallThree(ExitHaltingAgain);
    rt::Halt(3);
  });
  EXPECT_EQ(code, 9);
  EXPECT_EQ(ran, "HBA");
  EXPECT_EQ(haltingProcedureRuns, 1);
}

// --- A halt on a task stack -------------------------------------------------------

constexpr std::size_t TaskStackBytes = 64 * 1024;
pc::StackPos taskPosition = nullptr;
pc::StackPos mainPosition = nullptr;
alignas(16) unsigned char switchStack[16 * 1024];

void TaskBody(std::uintptr_t code) {
  ran += 'T';
  rt::Halt(int(code));
}
void TaskReturned() { ran += '?'; }
void EnterTask() { mainPosition = taskPosition; }

TEST(ExitChain, HaltOnATaskStackReturnsToRunProgram) {
  int code = RunMain([] {
    InstallThree();
    std::size_t size = TaskStackBytes + pc::StackReserve();
    auto* stack = static_cast<unsigned char*>(rt::HeapAllocate(size));
    taskPosition = pc::BuildInitialFrame(stack + size, TaskBody, 42, TaskReturned);
    // Leave the main block's position behind for good, as a dispatcher would.
    pc::SwitchStacks(&mainPosition, switchStack + sizeof switchStack, EnterTask);
    ran += 'M';  // never: the task halts the program
  });
  EXPECT_EQ(code, 42);
  EXPECT_EQ(ran, "TCBA");
}

}  // namespace
