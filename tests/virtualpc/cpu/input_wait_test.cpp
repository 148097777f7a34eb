// The interruptible wait on host input, in deterministic mode: what ends it, and what does not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <string>
#include <thread>

#include "virtualpc/cpu/input_wait.h"
#include "virtualpc/cpu/power.h"
#include "virtualpc/devices/pic.h"
#include "virtualpc/devices/pit.h"
#include "virtualpc/devices/ports.h"
#include "port/machine/cpu.h"

namespace {

using pc::InputWaitEnd;

constexpr std::uint32_t Long = 20'000'000;  // never reached where something ends the wait
// In microseconds, like Long: two milliseconds against twenty seconds, so the cases that must time
// out stay quick.
constexpr std::uint32_t Short = 2'000;

int served = 0;

class InputWait : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::CpuPowerOn(true);
    served = 0;
    pc::SetVectorEntry(0x08 + 3, [](pc::Registers&) {
      ++served;
      pc::OutPort(0x20, 0x20);
    });
    ASSERT_EQ(pipe2(pipe_, O_CLOEXEC), 0);
  }
  void TearDown() override {
    // An end is -1 if the test has closed it already or if the pipe was never made; TearDown runs
    // even when the assertion in SetUp fails.
    for (int& end : pipe_)
      if (end >= 0) close(end);
    pc::CpuPowerOff();
  }

  int pipe_[2] = {-1, -1};
};

struct FileCase {
  const char* name;
  bool byteWritten;
  bool writerClosed;
  bool watchPipe;
  std::uint32_t microseconds;
  InputWaitEnd expected;
};

// A writer that has gone counts as ready, since a read would then return end of file without
// blocking.
const FileCase fileCases[] = {
    {"a byte to read", true, false, true, Long, InputWaitEnd::Ready},
    {"the writer has gone", false, true, true, Long, InputWaitEnd::Ready},
    {"nothing to read", false, false, true, Short, InputWaitEnd::TimedOut},
    {"only unwatched entries", true, false, false, Short, InputWaitEnd::TimedOut},
};

class InputWaitFiles : public InputWait, public ::testing::WithParamInterface<FileCase> {};

TEST_P(InputWaitFiles, EndsOnAWatchedFileOrAtItsTimeAndNeitherReadsNorTicks) {
  const FileCase& c = GetParam();
  if (c.byteWritten) {
    ASSERT_EQ(write(pipe_[1], "x", 1), 1);
  }
  if (c.writerClosed) {
    close(pipe_[1]);
    pipe_[1] = -1;
  }
  // An entry of -1 is not watched. The first is always -1, so a pipe in the second place shows
  // that the scan goes past it; with both at -1 only the time can end the wait.
  const int files[] = {-1, c.watchPipe ? pipe_[0] : -1};
  EXPECT_EQ(pc::InterruptibleWaitForInput(files, 2, c.microseconds), c.expected);
  EXPECT_EQ(pc::TimerTicksRaised(), 0u) << "a deterministic clock moves only when asked";
  EXPECT_TRUE(pc::InterruptsEnabled());
  char byte = 0;
  // The pipe is a blocking one, so reading without a written byte could hang the test.
  if (c.byteWritten) {
    EXPECT_EQ(read(pipe_[0], &byte, 1), 1) << "the byte is still there";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, InputWaitFiles, ::testing::ValuesIn(fileCases),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                           std::string name = info.param.name;
                           // Test names may hold only letters, digits and underscores: "a byte to
                           // read" becomes a_byte_to_read.
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST_F(InputWait, AnInterruptRaisedWhileItWaitsIsTakenInsideAndEndsIt) {
  std::atomic<bool> stop{false};
  std::thread device([&stop] {
    // Keeps the host signals off this thread, so that they reach the one that runs the processor.
    pc::BlockSignalsInThisThread();
    // The wait may not have begun at the first raise: those before it are taken outside.
    while (!stop.load()) {
      pc::RaiseIrq(3);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const int files[] = {pipe_[0]};
  const int servedBefore = served;
  const InputWaitEnd end = pc::InterruptibleWaitForInput(files, 1, Long);
  const int servedInside = served - servedBefore;
  stop.store(true);
  // The thread holds a reference to the local stop, so it must end before the test returns.
  device.join();
  EXPECT_EQ(end, InputWaitEnd::Interrupted);
  EXPECT_GE(servedInside, 1);
}

TEST_F(InputWait, SetIfAndWaitIsOneStepSoAnInterruptPendingAtTheStiEndsIt) {
  pc::DisableInterrupts();
  pc::RaiseIrq(3);
  const int files[] = {pipe_[0]};
  // The last argument sets IF as part of the wait. With a separate EnableInterrupts before the
  // call, IRQ 3 would be served too early and nothing would be left to end the wait before Long
  // ran out.
  EXPECT_EQ(pc::InterruptibleWaitForInput(files, 1, Long, true), InputWaitEnd::Interrupted);
  EXPECT_EQ(served, 1);
  EXPECT_TRUE(pc::InterruptsEnabled());
}

TEST_F(InputWait, WithIfClearAPendingInterruptNeitherEndsTheWaitNorIsTaken) {
  pc::DisableInterrupts();
  pc::RaiseIrq(3);
  const int files[] = {pipe_[0]};
  EXPECT_EQ(pc::InterruptibleWaitForInput(files, 1, Short), InputWaitEnd::TimedOut);
  EXPECT_EQ(served, 0);
  EXPECT_FALSE(pc::InterruptsEnabled());
  // The request, 1 << 3, outlives the wait and is served at the sti below.
  EXPECT_EQ(pc::PicRequests(), 0x08);
  pc::EnableInterrupts();
  EXPECT_EQ(served, 1);
}

}  // namespace
