// A printer command that misbehaves: ends in the middle of a job, never reads, ignores
// SIGTERM, leaves children behind, or looks for the program's descriptors. The printer
// must keep every byte the command did not read, say how the command ended, go on from
// the first unread byte once it is started again, and never let the command hold up the
// end of the program for good.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "virtualpc/devices/printer_backend.h"
#include "tests/printer/temp_files.h"

namespace pc {
namespace {

using printer_test::ReadFile;
using printer_test::TempDir;

std::string Job(std::size_t bytes) {
  std::string s;
  for (std::size_t i = 0; i < bytes; ++i) s.push_back(char('a' + (i * 7 + i / 26) % 26));
  return s;
}

// The printer on its port with a shell script as its command.
struct ScriptPrinter {
  TempDir dir;
  std::unique_ptr<HostPrinterBackend> backend;
  PrinterPort port;

  std::string Path(const char* name) const { return dir.path + "/" + name; }

  void Start(const std::string& script) {
    std::string path = Path("printer.sh");
    std::ofstream(path) << "cd " << dir.path << "\n" << script << "\n";
    std::string error;
    PrinterSpec spec;
    ASSERT_TRUE(ParsePrinterSpec("cmd:/bin/sh " + path, spec, error)) << error;
    auto output = OpenHostOutput(spec, error);
    ASSERT_TRUE(output) << error;
    backend = std::make_unique<HostPrinterBackend>(spec, std::make_unique<PrinterSink>(std::move(output)));
    port.SetBackend(backend.get());
  }
  PrinterSink& Sink() { return backend->Sink(); }
  void Print(const std::string& text) {
    for (char c : text) ASSERT_TRUE(port.Print(Byte(c)) & PrinterAcknowledge);
  }
  // Wait (on the sink's own terms) until the command's end has been seen.
  void AwaitFailure() {
    while (!Sink().Failed()) Sink().WaitSettled();
  }
  std::size_t Stop(std::string* ending) {
    port.SetBackend(nullptr);
    return Sink().Stop(ending);
  }
};

// A process that has ended is gone or a zombie waiting for whoever adopted it.
bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidField, name, state;
  if (!(stat >> pidField >> name >> state)) return false;
  return state != "Z" && state != "X";
}

// A signal takes effect when the kernel next runs its target: give a killed process time
// to end (a generous bound; an ended one is seen at once).
bool EndsSoon(pid_t pid) {
  for (int i = 0; i < 1000 && Running(pid); ++i) ::usleep(10000);
  return !Running(pid);
}

pid_t ReadPid(const std::string& path) {
  pid_t pid = 0;
  std::ifstream(path) >> pid;
  return pid;
}

TEST(PrinterCommand, EndingMidJobKeepsTheUnreadBytesAndARestartGoesOnFromThere) {
  ScriptPrinter p;
  // The first run takes 100 bytes and fails; the one <printer-ok> starts reads the rest.
  p.Start("if [ -e again ]; then exec cat >>paper; fi\n"
          ": >again; head -c 100 >>paper; exit 3");
  const std::string job = Job(501);
  p.Print(job);
  p.AwaitFailure();
  EXPECT_NE(p.Sink().FailureReason().find("exit status 3"), std::string::npos) << p.Sink().FailureReason();
  EXPECT_EQ(p.Sink().Pending(), 401u) << "bytes the command never read were counted as printed";
  EXPECT_EQ(p.port.Status() & (PrinterIoError | PrinterSelected), PrinterIoError);
  EXPECT_EQ(ReadFile(p.Path("paper")), job.substr(0, 100));

  p.port.SetError(false);  // <printer-ok>
  p.Sink().WaitSettled();
  EXPECT_FALSE(p.Sink().Failed()) << p.Sink().FailureReason();
  std::string ending;
  EXPECT_EQ(p.Stop(&ending), 0u);
  EXPECT_EQ(ending, "");
  EXPECT_TRUE(ReadFile(p.Path("paper")) == job) << "the page is not the job once, in order";
}

TEST(PrinterCommand, ACommandThatReadsNothingPrintsNothing) {
  struct Case {
    const char* script;
    const char* status;
  } cases[] = {
      {"exit 0", "exit status 0"},
      {"exit 1", "exit status 1"},
      {"kill -KILL $$", "ended by signal KILL"},
  };
  for (const Case& c : cases) {
    ScriptPrinter p;
    p.Start(c.script);
    p.Print("page\f");
    p.AwaitFailure();
    EXPECT_NE(p.Sink().FailureReason().find(c.status), std::string::npos) << c.script << ": " << p.Sink().FailureReason();
    std::string ending;
    EXPECT_EQ(p.Stop(&ending), 5u) << c.script;
  }
}

TEST(PrinterCommand, ABadExitAtTheEndIsReported) {
  ScriptPrinter p;
  p.Start("cat >paper; exit 4");
  p.Print("all of it");
  std::string ending;
  EXPECT_EQ(p.Stop(&ending), 0u);
  EXPECT_EQ(ending, "exit status 4");
  EXPECT_EQ(ReadFile(p.Path("paper")), "all of it");
}

// The end of the program waits for the command only so long; then its whole process
// group is ended, a part that ignores SIGTERM included.
TEST(PrinterCommand, ACommandThatWillNotEndIsStoppedWithItsWholeGroup) {
  struct Case {
    const char* name;
    const char* script;
    const char* ending;
  } cases[] = {
      {"ends on SIGTERM", "sleep 1001 & echo $! >child; exec sleep 1002",
       "its process group was sent SIGTERM"},
      {"ignores SIGTERM", "trap '' TERM; sleep 1001 & echo $! >child; sleep 1002",
       "its process group was sent SIGTERM, then SIGKILL"},
  };
  for (const Case& c : cases) {
    ScriptPrinter p;
    p.Start(c.script);
    while (ReadPid(p.Path("child")) == 0) ::usleep(10000);
    p.Print("never read");
    std::string ending;
    EXPECT_EQ(p.Stop(&ending), 10u) << c.name;
    EXPECT_NE(ending.find(c.ending), std::string::npos) << c.name << ": " << ending;
    EXPECT_TRUE(EndsSoon(ReadPid(p.Path("child")))) << c.name << ": a child of the command outlived it";
  }
}

// A process that is gone for good: ended and reaped (the program adopts what the command
// leaves behind, so no zombie of it is left either).
bool Reaped(pid_t pid) { return pid > 0 && ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0; }

bool ReapedSoon(pid_t pid) {
  for (int i = 0; i < 1000 && !Reaped(pid); ++i) ::usleep(10000);
  return Reaped(pid);
}

// Whatever the command started ends with it: what stayed in its group after it ended by
// itself, what left its session, what left it in a daemon's double fork, what ignores
// SIGTERM there. Each script writes the process that must not outlive it to "child".
TEST(PrinterCommand, EverythingTheCommandStartedEndsWithIt) {
  struct Case {
    const char* name;
    const char* script;
    const char* ending;  // what the end reports
  } cases[] = {
      {"a child in its group, the command ends by itself", "sleep 1001 & echo $! >child; cat >/dev/null",
       "exit status 0; 1 process it left running was stopped"},
      {"a child that left the session, the command stopped", "setsid sleep 1001 & echo $! >child; exec sleep 1002",
       "did not end by itself: its process group was sent SIGTERM; 1 process it left running was stopped"},
      {"a daemon's double fork", "(setsid sh -c 'sleep 1001 & echo $! >child; wait' &); cat >/dev/null",
       "exit status 0; 1 process it left running was stopped"},
      {"a session of its own that ignores SIGTERM",
       "setsid sh -c \"trap '' TERM; sleep 1001 & echo \\$! >child; wait\" & cat >/dev/null",
       "exit status 0; 1 process it left running was stopped"},
  };
  for (const Case& c : cases) {
    ScriptPrinter p;
    p.Start(c.script);
    while (ReadPid(p.Path("child")) == 0) ::usleep(10000);
    const pid_t child = ReadPid(p.Path("child"));
    p.Print("all");
    std::string ending;
    p.Stop(&ending);
    EXPECT_EQ(ending, c.ending) << c.name;
    EXPECT_TRUE(ReapedSoon(child)) << c.name << ": process " << child << " outlived the command";
  }
}

TEST(PrinterCommand, TheCommandGetsNoDescriptorOfTheProgram) {
  // Opened without close-on-exec, as a careless part of the program might.
  int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  ScriptPrinter p;
  p.Start("if [ -e /proc/$$/fd/" + std::to_string(leaky) + " ]; then echo leaked >fds; else echo closed >fds; fi; cat >/dev/null");
  p.Print("x");
  std::string ending;
  p.Stop(&ending);
  ::close(leaky);
  EXPECT_EQ(ReadFile(p.Path("fds")), "closed\n");
}

}  // namespace
}  // namespace pc
