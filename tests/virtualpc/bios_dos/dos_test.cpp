// DOS interrupt 21h, the busy and critical-error bytes, the idle interrupt, the environment.
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "virtualpc/cpu/dos_busy.h"
#include "virtualpc/dos/exec.h"
#include "virtualpc/dos/idle.h"
#include "virtualpc/devices/pit.h"
#include "tests/virtualpc/bios_dos/machine_fixture.h"

namespace bios_dos_test {
namespace {

using pc::Byte;
using pc::Word;

// The minor number is binary, not decimal digits: 0x031E is 3.30 and 0x0363 is 3.99.
struct VersionCase {
  const char* name;
  Word version;  // major * 256 + minor
  bool ownCriticalErrorByte;  // the kernel's rule finds a byte apart from the busy byte
};

// Where a caller finds the critical-error byte for a reported version, given the busy byte:
// the offsets DOS versions are known to use, which the kernel relies on.
const Byte* CriticalErrorByKnownOffsets(Word version, const Byte* busy, Word busyOffset) {
  // The tests run from the oldest version up and their order matters. 0x0305 stops at the 0x0309
  // line and yields the busy byte itself, while 0x031E passes it and yields the byte before.
  if (version < 0x0300) return busy + 1;
  if (version == 0x0300) return busyOffset == 0x019C ? busy - 1 : busy - 0x01AA;
  if (version <= 0x0309) return busy;
  if (version <= 0x0363) return busy - 1;
  return busy;
}

class DosVersions : public MachineTest, public ::testing::WithParamInterface<VersionCase> {
 protected:
  // This does not call MachineTest::SetUp, because the machine has to be powered on with the
  // version of the case.
  void SetUp() override { PowerOn(GetParam().version); }
};

TEST_P(DosVersions, VersionAndBusyAddressLeadToTheCriticalErrorByte) {
  const VersionCase& c = GetParam();
  pc::Registers v = Call(0x21, 0x3000);
  // The call returns the bytes the other way round from the table: 3.30 comes back as AL 3 and AH
  // 0x1E, joined here to 0x031E.
  EXPECT_EQ(Word(v.AL() << 8 | v.AH()), c.version) << "AL major, AH minor";
  EXPECT_FALSE(v.Carry());

  pc::Registers b = Call(0x21, 0x3400);
  const Byte* busy = pc::LowMem(b.es, b.bx);
  // A fatal check, since the pointer arithmetic below starts from this address.
  ASSERT_EQ(busy, pc::DosBusyFlag());
  EXPECT_EQ(*busy, 0) << "not busy once the call has returned";

  const Byte* found = CriticalErrorByKnownOffsets(c.version, busy, b.bx);
  // Where the rule leads to a separate byte, raising the error state must show there and leave the
  // busy byte at 0. Otherwise the rule ends at the busy byte, and the real error flag has to live
  // elsewhere.
  if (c.ownCriticalErrorByte) {
    EXPECT_EQ(found, pc::DosCriticalErrorFlag());
    pc::SetDosCriticalError(true);
    EXPECT_NE(*found, 0);
    EXPECT_EQ(*busy, 0);
    pc::SetDosCriticalError(false);
    EXPECT_EQ(*found, 0);
  } else {
    EXPECT_EQ(found, busy);
    EXPECT_NE(pc::DosCriticalErrorFlag(), busy) << "the busy byte holds no error state";
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, DosVersions,
                         ::testing::Values(VersionCase{"V2_11", 0x020B, true},
                                           VersionCase{"V3_00", 0x0300, true},
                                           VersionCase{"V3_05", 0x0305, false},
                                           VersionCase{"V3_30", 0x031E, true},
                                           VersionCase{"V3_99", 0x0363, true},
                                           VersionCase{"V4_00", 0x0400, false},
                                           VersionCase{"V6_22", 0x0616, false},
                                           VersionCase{"V10_0", 0x0A00, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class Dos : public MachineTest {};

TEST_F(Dos, DefaultVersionIsSixTwentyTwo) {
  pc::Registers v = Call(0x21, 0x3000);
  EXPECT_EQ(v.AL(), 6);
  EXPECT_EQ(v.AH(), 22);
}

TEST_F(Dos, TheProcessorRaisesTheSameBusyByte) { EXPECT_EQ(pc::DosBusyByte, pc::DosBusyFlag()); }

// Serves as a recognisable address for the vector test, which installs it but does not raise
// interrupt 0x60.
void Marker(pc::Registers&) {}

// AL carries the interrupt number, so 0x3560 reads vector 0x60 and 0x2560 sets it. The handler
// travels in the vector field of the registers.
TEST_F(Dos, GetAndSetVectorRoundTrip) {
  pc::Registers get;
  get.ax = 0x3560;
  pc::Interrupt(0x21, get);
  pc::InterruptHandler before = get.vector;

  pc::Registers set;
  set.ax = 0x2560;
  set.vector = Marker;
  pc::Interrupt(0x21, set);
  EXPECT_EQ(pc::VectorEntry(0x60), Marker);

  // Cleared so that a value left from the first call cannot pass for an answer. The second call
  // reuses these registers and relies on ax still holding 0x3560.
  get.vector = nullptr;
  pc::Interrupt(0x21, get);
  EXPECT_EQ(get.vector, Marker);
  EXPECT_NE(before, Marker);
  EXPECT_EQ(Call(0x21, 0x3516).vector, pc::VectorEntry(0x16));
}

// The address goes in through ds:dx and comes back in es:bx.
TEST_F(Dos, DiskTransferAddressRoundTrip) {
  pc::Registers initial = Call(0x21, 0x2F00);
  EXPECT_NE(initial.es, 0);
  pc::Registers set;
  set.ax = 0x1A00;
  set.ds = 0x1234;
  set.dx = 0x0080;
  pc::Interrupt(0x21, set);
  pc::Registers got = Call(0x21, 0x2F00);
  EXPECT_EQ(got.es, 0x1234);
  EXPECT_EQ(got.bx, 0x0080);
}

TEST_F(Dos, ExecuteReportsFailureAndUnknownFunctionsAreRefused) {
  pc::Registers exec = Call(0x21, 0x4B00);
  EXPECT_TRUE(exec.Carry());
  EXPECT_NE(exec.ax, 0);
  pc::Registers unknown = Call(0x21, 0x7700);
  EXPECT_TRUE(unknown.Carry());
  EXPECT_FALSE(Call(0x21, 0x3000).Carry()) << "a good call clears the carry";
  // The refused calls must release the busy byte as well as the successful one.
  EXPECT_EQ(*pc::DosBusyFlag(), 0);
}

// The idle interrupt runs with DOS busy, and DOS is idle again afterwards.
Byte busyDuringIdle;
int idleCalls;
// Samples the busy byte inside the interrupt, since it is back at 0 once DosWaitIdle returns. The
// handler is a plain function pointer, so its results go into globals.
void WatchIdle(pc::Registers&) {
  ++idleCalls;
  busyDuringIdle = *pc::DosBusyFlag();
}

TEST_F(Dos, WaitIdleCallsInterrupt28WhileBusy) {
  idleCalls = 0;
  pc::SetVectorEntry(0x28, WatchIdle);
  pc::DosWaitIdle();
  EXPECT_EQ(idleCalls, 1);
  EXPECT_NE(busyDuringIdle, 0);
  EXPECT_EQ(*pc::DosBusyFlag(), 0);
}

TEST_F(Dos, DefaultIdleHandlerReturns) {
  pc::DosWaitIdle();
  EXPECT_EQ(*pc::DosBusyFlag(), 0);
}

// DOS's idle wait: one wait per call, the handler's or DOS's own; ended by a watched file
// at once, and in deterministic mode a wait that saw nothing for a tick is that tick.
void WaitingIdleHandler(pc::Registers&) { pc::IdleHalt(); }
void ReturningIdleHandler(pc::Registers&) {}

// The last three fields are the changes expected across one DosWaitIdle call. Input ends the one
// wait without a tick (1, 1, 0), silence turns it into a tick (1, 0, 1), and a waiting key means
// no wait (0, 0, 0).
struct IdleCase {
  const char* name;
  pc::InterruptHandler handler;
  bool byteToRead;  // on the watched file
  bool keyTyped;
  std::uint64_t waits, byInput, ticks;
};

const IdleCase idleCases[] = {
    {"handler waits, input", WaitingIdleHandler, true, false, 1, 1, 0},
    {"handler waits, nothing", WaitingIdleHandler, false, false, 1, 0, 1},
    {"DOS waits, input", ReturningIdleHandler, true, false, 1, 1, 0},
    {"DOS waits, nothing", ReturningIdleHandler, false, false, 1, 0, 1},
    {"DOS has a key to read", ReturningIdleHandler, false, true, 0, 0, 0},
};

class DosIdle : public MachineTest, public ::testing::WithParamInterface<IdleCase> {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_EQ(pipe(pipe_), 0);
    pc::IdleWatch watch;
    // The read end is watched, and it stays unready until the test writes a byte to the other end.
    watch.files[1] = pipe_[0];
    pc::SetIdleWatch(watch);
  }
  void TearDown() override {
    // The watch is cleared before the pipe is closed, so the machine is not left watching a
    // descriptor number that may be reused.
    pc::ClearIdleWatch();
    close(pipe_[0]);
    close(pipe_[1]);
    MachineTest::TearDown();
  }
  // GoogleTest runs TearDown even after SetUp fails; closing -1 then merely returns an error.
  int pipe_[2] = {-1, -1};
};

TEST_P(DosIdle, OneWaitPerCallEndedByWhatDosWaitsFor) {
  const IdleCase& c = GetParam();
  pc::SetVectorEntry(0x28, c.handler);
  if (c.byteToRead) {
    // Written before the wait begins, so the watched file is already readable when DOS looks.
    ASSERT_EQ(write(pipe_[1], "x", 1), 1);
  }
  if (c.keyTyped) Tap(0x1E);  // A
  // The counters keep running, so the checks use differences taken around the single call.
  const pc::DosIdleCounts before = pc::GetDosIdleCounts();
  const std::uint64_t ticksBefore = pc::TimerTicksRaised();
  pc::DosWaitIdle();
  const pc::DosIdleCounts after = pc::GetDosIdleCounts();
  EXPECT_EQ(after.waits - before.waits, c.waits);
  EXPECT_EQ(after.byInput - before.byInput, c.byInput);
  EXPECT_EQ(pc::TimerTicksRaised() - ticksBefore, c.ticks);
  EXPECT_EQ(*pc::DosBusyFlag(), 0);
  EXPECT_TRUE(pc::InterruptsEnabled());
}

INSTANTIATE_TEST_SUITE_P(Idle, DosIdle, ::testing::ValuesIn(idleCases),
                         [](const ::testing::TestParamInfo<IdleCase>& info) {
                           // GoogleTest names cannot hold spaces or commas: "DOS waits, input"
                           // becomes DOS_waits__input. The cast is needed because isalnum is
                           // undefined for negative char values.
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// Host variables for one case, put back afterwards.
class ScopedVariable {
 public:
  // No value removes the variable, while an empty string sets it to empty. The old value is copied
  // because setenv may invalidate what getenv returned. The name is kept as a pointer and must
  // outlive this object.
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// An absent comspec or shell means the variable is unset, and an absent expected means the lookup
// must return null.
struct EnvironmentCase {
  const char* name;
  std::optional<std::string> comspec, shell;
  const char* lookup;
  std::optional<std::string> expected;
};

class DosEnvironmentTest : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(DosEnvironmentTest, LooksUpTheHostEnvironment) {
  const EnvironmentCase& c = GetParam();
  ScopedVariable comspec("COMSPEC", c.comspec), shell("SHELL", c.shell);
  ScopedVariable mixed("OxbowMixed", std::string("mixed value"));
  // Compared while the scoped variables are still in place, as the result may point into the
  // environment.
  const char* value = pc::DosEnvironment(c.lookup);
  if (c.expected) {
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value), *c.expected);
  } else {
    EXPECT_EQ(value, nullptr);
  }
}

// An unset COMSPEC falls back to SHELL, then to /bin/sh when SHELL is unset or empty, but a
// COMSPEC set to empty is kept. NameWithEquals would match the start of the entry
// "OxbowMixed=mixed value" if the lookup compared raw text without regard to case.
INSTANTIATE_TEST_SUITE_P(
    Cases, DosEnvironmentTest,
    ::testing::Values(
        EnvironmentCase{"HostComspec", "/bin/dash", "/bin/bash", "COMSPEC", "/bin/dash"},
        EnvironmentCase{"ComspecFromShell", std::nullopt, "/bin/bash", "COMSPEC", "/bin/bash"},
        EnvironmentCase{"ComspecWithoutShell", std::nullopt, std::nullopt, "COMSPEC", "/bin/sh"},
        EnvironmentCase{"ComspecWithEmptyShell", std::nullopt, "", "COMSPEC", "/bin/sh"},
        EnvironmentCase{"EmptyComspecStaysEmpty", "", "/bin/bash", "COMSPEC", ""},
        EnvironmentCase{"ComspecAnyCase", std::nullopt, "/bin/zsh", "comspec", "/bin/zsh"},
        EnvironmentCase{"NameMatchedWithoutCase", std::nullopt, std::nullopt, "OXBOWMIXED", "mixed value"},
        EnvironmentCase{"AbsentName", std::nullopt, std::nullopt, "OXBOW_SURELY_ABSENT", std::nullopt},
        EnvironmentCase{"PrefixIsNoMatch", std::nullopt, std::nullopt, "OXBOWMIX", std::nullopt},
        EnvironmentCase{"NameWithEquals", std::nullopt, std::nullopt, "OXBOWMIXED=mixed", std::nullopt},
        EnvironmentCase{"EmptyName", std::nullopt, std::nullopt, "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bios_dos_test
