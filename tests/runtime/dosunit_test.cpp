// The DOS-services unit: its register conventions for DOS, the environment, and the swap
// of the vectors saved at start-up.
#include "port/runtime/dosunit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "port/machine/cpu.h"
#include "port/machine/dos.h"
#include "program_fixture.h"

namespace {

using runtime_test::RunMain;

// A stand-in for interrupt 21h that records what the unit passes.
struct DosCall {
  pc::Word ax = 0;
  std::string path;
  std::string commandLine;  // the tail's text, its leading blank included
  char tailEnd = 0;         // the byte after the text
  pc::InterruptHandler vector = nullptr;
};
// Holds the latest call; the path and the tail change only on function 4Bh.
DosCall lastCall;
// One slot whatever the interrupt number, which is enough because a single vector is set through
// DOS here.
pc::InterruptHandler storedVector = nullptr;

void HandlerA(pc::Registers&) {}
void HandlerB(pc::Registers&) {}

// Answers three functions: 35h hands out the stored vector, 25h replaces it, and 4Bh copies the
// path and tail out of the caller's memory, then fails with error 2 in AX and carry set.
void RecordingDos(pc::Registers& r) {
  lastCall.ax = r.ax;
  lastCall.vector = r.vector;
  switch (r.AH()) {
    case 0x35: r.vector = storedVector; break;
    case 0x25: storedVector = r.vector; break;
    case 0x4B:
      lastCall.path = static_cast<const char*>(r.dsdx);
      if (const auto* tail = static_cast<const pc::ExecBlock*>(r.esbx)->commandTail) {
        // Byte 0 is the length and the text starts at byte 1: " -c exit" has length 8, so its end
        // byte is at index 9.
        lastCall.commandLine = std::string(reinterpret_cast<const char*>(tail + 1), tail[0]);
        lastCall.tailEnd = tail[tail[0] + 1];
      }
      r.ax = 2;  // file not found
      r.SetCarry(true);
      break;
  }
}

pc::InterruptHandler readBack = nullptr;

TEST(DosUnit, VectorsGoThroughDosFunctions35And25) {
  RunMain([] {
    pc::SetVectorEntry(0x21, RecordingDos);
    rt::SetIntVec(0x1C, HandlerA);
    readBack = rt::GetIntVec(0x1C);
  });
  EXPECT_EQ(storedVector, HandlerA);
  EXPECT_EQ(readBack, HandlerA);
  // The read came last: function 35h in AH, interrupt 1Ch in AL.
  EXPECT_EQ(lastCall.ax, 0x351C);
}

int errorAfterExec = -1;

TEST(DosUnit, ExecPassesPathAndCommandLineAndKeepsTheDosError) {
  RunMain([] {
    pc::SetVectorEntry(0x21, RecordingDos);
    rt::Exec("/bin/sh", "-c exit");
    errorAfterExec = rt::DosError;
  });
  EXPECT_EQ(lastCall.ax, 0x4B00);
  EXPECT_EQ(lastCall.path, "/bin/sh");
  EXPECT_EQ(lastCall.commandLine, " -c exit") << "a command tail as DOS gives it to a child";
  EXPECT_EQ(lastCall.tailEnd, '\r');
  EXPECT_EQ(errorAfterExec, 2);
}

std::string longTail;

TEST(DosUnit, ExecCutsTheCommandLineToWhatATailHolds) {
  RunMain([] {
    pc::SetVectorEntry(0x21, RecordingDos);
    rt::Exec("/bin/sh", rt::PString(std::string(200, 'x')));
  });
  // The blank and 125 characters make 126; with the length byte in front and the carriage return
  // behind, that fills the 128 bytes of a DOS command tail.
  EXPECT_EQ(lastCall.commandLine, " " + std::string(125, 'x'));
  EXPECT_EQ(lastCall.tailEnd, '\r');
}

std::string found[5];
std::uint8_t longLength = 0;

TEST(DosUnit, EnvironmentNamesCompareUpperCased) {
  setenv("OXBOW_RT_PROBE", "value=with equals", 1);
  // Longer than the 255 characters a string's length byte can count.
  setenv("OXBOW_RT_LONG", std::string(300, 'v').c_str(), 1);
  RunMain([] {
    found[0] = std::string(rt::GetEnv("oxbow_rt_probe").view());
    // One letter short here and one too many below: a name must match over its full length, not as
    // a prefix.
    found[1] = std::string(rt::GetEnv("OXBOW_RT_PROB").view());
    found[2] = std::string(rt::GetEnv("OXBOW_RT_PROBE_").view());
    found[3] = std::string(rt::GetEnv("").view());
    longLength = rt::GetEnv("OXBOW_RT_LONG").length;
  });
  EXPECT_EQ(found[0], "value=with equals");
  EXPECT_EQ(found[1], "");
  EXPECT_EQ(found[2], "");
  EXPECT_EQ(found[3], "");
  EXPECT_EQ(longLength, 255);
}

pc::InterruptHandler seen[4];

TEST(DosUnit, SwapVectorsExchangesTheStartupVectorsAndBack) {
  RunMain([] {
    pc::InterruptHandler atStart = pc::VectorEntry(0x23);
    pc::SetVectorEntry(0x23, HandlerA);
    pc::SetVectorEntry(0x1C, HandlerB);  // not one of the run time's vectors
    rt::SwapVectors();
    // The first swap must bring back the start-up handler and set HandlerA aside, because the
    // second swap has to return it.
    seen[0] = pc::VectorEntry(0x23);
    seen[1] = pc::VectorEntry(0x1C);
    rt::SwapVectors();
    seen[2] = pc::VectorEntry(0x23);
    seen[3] = atStart;
  });
  EXPECT_EQ(seen[0], seen[3]);
  EXPECT_EQ(seen[1], HandlerB);
  EXPECT_EQ(seen[2], HandlerA);
}

}  // namespace
