// The printer's host side: --printer values, files, commands, the paper and error switches,
// the printing speed and the status lines BIOS interrupt 17h reports.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "virtualpc/devices/printer_backend.h"
#include "tests/printer/temp_files.h"

namespace pc {
namespace {

using printer_test::Exists;
using printer_test::ReadFile;
using printer_test::TempDir;

// A host side under the test's control: takes bytes, or refuses them with an errno.
class FakeOutput : public HostOutput {
 public:
  // Held through a shared pointer, so the test can still look at it after the output object has
  // been handed over to a sink. Access goes through the mutex, because the sink may call Write
  // while the test is reading.
  struct State {
    std::mutex mutex;
    std::string taken;
    int refuseWith = 0;  // 0: take everything
  };
  explicit FakeOutput(std::shared_ptr<State> state) : state_(std::move(state)) {}
  // Takes either all the bytes or none, and reports a refusal as the system's write does, with -1
  // and errno.
  long Write(const std::uint8_t* bytes, std::size_t count) override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->refuseWith) {
      errno = state_->refuseWith;
      return -1;
    }
    state_->taken.append(reinterpret_cast<const char*>(bytes), count);
    return long(count);
  }
  void WaitWritable(int) override {}

 private:
  std::shared_ptr<State> state_;
};

std::string Taken(FakeOutput::State& s) {
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.taken;
}

// Time in microseconds. It moves only when a test changes it, so the pacing checks do not depend
// on how fast the machine runs.
std::uint64_t fakeNow = 0;
std::uint64_t FakeClock() { return fakeNow; }

// A missing acknowledge ends this helper alone, and the calling test continues with its own
// checks.
void PrintAll(PrinterPort& port, std::string_view text) {
  for (char c : text) ASSERT_TRUE(port.Print(Byte(c)) & PrinterAcknowledge) << c;
}

// --- --printer values ---------------------------------------------------------------

TEST(PrinterSpec, AcceptsTheDocumentedForms) {
  using K = PrinterSpec::Kind;
  // A cps of 0 means that no speed was given. The commas separate the options from the target, so
  // "cmd:lp -d office,paper-out,error" has the target "lp -d office" with its blanks kept.
  struct Case {
    const char* text;
    K kind;
    const char* target;
    unsigned cps;
    bool paperOut, ioError;
  } cases[] = {
      {"none", K::None, "", 0, false, false},
      {"file:/tmp/out.prn", K::File, "/tmp/out.prn", 0, false, false},
      {"file:out.prn,cps=200", K::File, "out.prn", 200, false, false},
      {"file:out.prn,paper-out", K::File, "out.prn", 0, true, false},
      {"file:out.prn,error,cps=9", K::File, "out.prn", 9, false, true},
      {"cmd:lp -d office,paper-out,error", K::Command, "lp -d office", 0, true, true},
  };
  for (const Case& c : cases) {
    PrinterSpec spec;
    std::string error;
    ASSERT_TRUE(ParsePrinterSpec(c.text, spec, error)) << c.text << ": " << error;
    EXPECT_EQ(spec.kind, c.kind) << c.text;
    EXPECT_EQ(spec.target, c.target) << c.text;
    EXPECT_EQ(spec.cps, c.cps) << c.text;
    EXPECT_EQ(spec.paperOut, c.paperOut) << c.text;
    EXPECT_EQ(spec.ioError, c.ioError) << c.text;
  }
}

TEST(PrinterSpec, RefusesMalformedValuesWithTheReason) {
  // The last case ends in a comma, which leaves an empty option name for the message to quote.
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "expected none, file:PATH or cmd:COMMAND"},
      {"lpt1", "expected none"},
      {"none,cps=5", "expected none"},
      {"file:", "file name is missing"},
      {"file:,cps=5", "file name is missing"},
      {"cmd: \t ", "command is missing"},
      {"file:x,cps=0", "whole number"},
      {"file:x,cps=fast", "whole number"},
      {"file:x,cps=12x", "whole number"},
      {"file:x,cps=2000000", "whole number"},
      {"file:x,paperout", "unknown option 'paperout'"},
      {"file:x,", "unknown option ''"},
  };
  for (const Case& c : cases) {
    PrinterSpec spec;
    // A marker that must survive: a refused value may not leave the spec half filled in.
    spec.target = "unchanged";
    std::string error;
    EXPECT_FALSE(ParsePrinterSpec(c.text, spec, error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " gave: " << error;
    EXPECT_NE(error.find(std::string("'") + c.text + "'"), std::string::npos) << error;
    EXPECT_EQ(spec.target, "unchanged") << c.text;
  }
}

TEST(PrinterSpec, CommandLineSplitsOnBlanksOnly) {
  // Quotes and $(...) have no special meaning here. 'my file' falls apart into two words that keep
  // their quote characters, and a run of blanks yields no empty words.
  EXPECT_EQ(SplitCommandLine("  tee\t-a  'my file' $(x) "),
            (std::vector<std::string>{"tee", "-a", "'my", "file'", "$(x)"}));
  EXPECT_TRUE(SplitCommandLine(" \t").empty());
}

// --- Host sides ---------------------------------------------------------------------

// A port with the printer a --printer value names, as the machine has it.
struct OpenedPrinter {
  // The port uses this object through a plain pointer. It is declared before the port and so
  // destroyed after it.
  std::unique_ptr<HostPrinterBackend> backend;
  PrinterPort port;
  void PowerOff() {
    // Detach first: otherwise the port would be left pointing at a backend that the next line
    // destroys.
    port.SetBackend(nullptr);
    backend.reset();  // writes out what the printer holds
  }
};

// Returns null with the reason in error, whether the value cannot be parsed or its file or command
// cannot be opened.
std::unique_ptr<OpenedPrinter> Open(const std::string& text, std::string& error) {
  PrinterSpec spec;
  if (!ParsePrinterSpec(text, spec, error)) return nullptr;
  auto output = OpenHostOutput(spec, error);
  if (!output) return nullptr;
  auto opened = std::make_unique<OpenedPrinter>();
  opened->backend =
      std::make_unique<HostPrinterBackend>(spec, std::make_unique<PrinterSink>(std::move(output)));
  opened->port.SetBackend(opened->backend.get());
  return opened;
}

TEST(PrinterHost, FileIsAppendedTo) {
  TempDir dir;
  std::string path = dir.path + "/paper";
  std::ofstream(path) << "earlier\n";
  std::string error;
  auto printer = Open("file:" + path, error);
  ASSERT_TRUE(printer) << error;
  // The length is given because the text holds a zero byte, at which a plain conversion would
  // stop. The 8 counts the literal's closing zero too, so the bytes printed are "page", form feed,
  // 0, FFh and 0. The 16 below adds the eight bytes of "earlier\n".
  PrintAll(printer->port, std::string("page\f\0\xff", 8));
  printer->PowerOff();
  EXPECT_EQ(ReadFile(path), std::string("earlier\npage\f\0\xff", 16));
}

TEST(PrinterHost, UnwritableFileIsRefusedAtOpen) {
  TempDir dir;
  // Two ways to fail: a directory on the path is missing, or the path is itself a directory.
  for (std::string path : {dir.path + "/no/such/dir/paper", dir.path}) {
    std::string error;
    EXPECT_FALSE(Open("file:" + path, error)) << path;
    EXPECT_NE(error.find("cannot open the printer file '" + path + "'"), std::string::npos)
        << error;
  }
}

TEST(PrinterHost, CommandThatCannotStartIsRefusedAtOpen) {
  std::string error;
  EXPECT_FALSE(Open("cmd:/nonexistent/printer-program -x", error));
  EXPECT_NE(error.find("cannot start the printer command '/nonexistent/printer-program -x'"),
            std::string::npos)
      << error;
}

TEST(PrinterHost, CommandReadsTheBytesAndNoShellSeesTheLine) {
  TempDir dir;
  // Through a shell, $(touch ...) would create "pwned"; as plain words, tee only creates
  // two oddly named files beside its real output.
  std::string line = "tee " + dir.path + "/out " + dir.path + "/$(touch " + dir.path + "/pwned)";
  std::string error;
  auto printer = Open("cmd:" + line, error);
  ASSERT_TRUE(printer) << error;
  PrintAll(printer->port, "hello;printer\r\n");
  printer->PowerOff();  // end of input; the command is waited for
  EXPECT_EQ(ReadFile(dir.path + "/out"), "hello;printer\r\n");
  EXPECT_FALSE(Exists(dir.path + "/pwned"));
  // The closing bracket in the file's name shows that the word reached tee exactly as it was
  // written.
  EXPECT_TRUE(Exists(dir.path + "/pwned)"));
}

TEST(PrinterHost, FullDiskShowsAnErrorAndKeepsTheBytes) {
  std::string error;
  // Linux lets this device be opened but fails each write to it with ENOSPC, so the trouble
  // appears after the printer is already in use.
  auto printer = Open("file:/dev/full", error);
  ASSERT_TRUE(printer) << error;
  // Every byte is still acknowledged, because the port answers for the buffer and not for the
  // write to the host that follows.
  PrintAll(printer->port, "lost?");
  PrinterSink& sink = printer->backend->Sink();
  // The write happens apart from Print. Without this wait the checks below could run before it had
  // failed.
  sink.WaitSettled();
  EXPECT_TRUE(sink.Failed());
  EXPECT_EQ(sink.Pending(), 5u);
  EXPECT_EQ(sink.FailureReason(), std::strerror(ENOSPC));
  // Both bits are masked to test two things at once: the error line is on and the selected line is
  // off.
  EXPECT_EQ(printer->port.Status() & (PrinterIoError | PrinterSelected), PrinterIoError);
}

// --- Switches and holding ------------------------------------------------------------

// The port with a printer whose host side is under the test's control.
struct FakePrinter {
  // Declared ahead of the backend, whose initializer already uses it. Members are built in the
  // order of declaration.
  std::shared_ptr<FakeOutput::State> host = std::make_shared<FakeOutput::State>();
  HostPrinterBackend backend;
  PrinterPort port;
  explicit FakePrinter(PrinterSpec spec = {})
      : backend(spec, std::make_unique<PrinterSink>(std::make_unique<FakeOutput>(host)), FakeClock) {
    port.SetPaperOut(spec.paperOut);
    port.SetError(spec.ioError);
    port.SetBackend(&backend);
  }
  // Waits until the sink has done what it can before copying, so an empty result means the bytes
  // are being held and not that they are still on their way.
  std::string Printed() {
    backend.Sink().WaitSettled();
    return Taken(*host);
  }
};

TEST(PrinterSwitches, PaperOutHoldsBytesUntilPaperIsLoaded) {
  PrinterSpec spec;
  spec.paperOut = true;
  FakePrinter f(spec);
  // A byte handed over while the paper is out is kept, not dropped.
  PrintAll(f.port, "held");
  EXPECT_EQ(f.Printed(), "");
  // All four bytes are still in the buffer, so loading paper is enough to print them and nobody
  // has to send them again.
  EXPECT_EQ(f.backend.Sink().Pending(), 4u);
  f.port.SetPaperOut(false);
  EXPECT_EQ(f.Printed(), "held");
}

TEST(PrinterSwitches, ErrorSwitchHoldsAndPrinterOkResumes) {
  FakePrinter f;
  f.port.SetError(true);
  PrintAll(f.port, "ab");
  EXPECT_EQ(f.Printed(), "");
  f.port.SetError(false);
  EXPECT_EQ(f.Printed(), "ab");
}

TEST(PrinterSwitches, RefusedBytesAreWrittenAgainAfterPrinterOk) {
  FakePrinter f;
  // Set before the first byte is printed. The later change takes the mutex, because by then the
  // sink may be calling Write.
  f.host->refuseWith = ENOSPC;
  PrintAll(f.port, "abc");
  EXPECT_EQ(f.Printed(), "");
  EXPECT_EQ(f.port.Status() & (PrinterIoError | PrinterSelected), PrinterIoError);
  PrintAll(f.port, "de");  // the buffer still takes bytes while the host refuses them
  {
    std::lock_guard<std::mutex> lock(f.host->mutex);
    f.host->refuseWith = 0;  // the user made room on the disk
  }
  EXPECT_EQ(f.Printed(), "");  // nothing until the user says so
  // The error switch was not on in this test. Clearing it still matters, as it also ends the error
  // caused by the refused write and makes the sink try again, starting with the bytes it kept.
  f.port.SetError(false);      // <printer-ok>
  EXPECT_EQ(f.Printed(), "abcde");
  EXPECT_EQ(f.port.Status() & (PrinterIoError | PrinterSelected), PrinterSelected);
}

// --- Status lines and speed -----------------------------------------------------------

TEST(PrinterStatus, LinesForEachState) {
  // An error takes away the selected line, but missing paper alone does not. The printer reports
  // not busy in all four states, which is why it still accepts bytes that it has to hold.
  struct Case {
    const char* name;
    bool paperOut, ioError;
    Byte status;
  } cases[] = {
      {"ready", false, false, PrinterSelected | PrinterNotBusy},
      {"paper out", true, false, PrinterSelected | PrinterOutOfPaper | PrinterNotBusy},
      {"error", false, true, PrinterIoError | PrinterNotBusy},
      {"both", true, true, PrinterIoError | PrinterOutOfPaper | PrinterNotBusy},
  };
  for (const Case& c : cases) {
    PrinterSpec spec;
    spec.paperOut = c.paperOut;
    spec.ioError = c.ioError;
    FakePrinter f(spec);
    EXPECT_EQ(f.port.Status(), c.status) << c.name;
  }
}

TEST(PrinterStatus, SpeedKeepsThePrinterBusyBetweenCharacters) {
  PrinterSpec spec;
  spec.cps = 200;  // 5000 us a character
  FakePrinter f(spec);
  fakeNow = 1000000;
  EXPECT_EQ(f.port.Print('a'), PrinterSelected | PrinterAcknowledge);  // busy after it
  EXPECT_EQ(f.backend.PacingWait(), 5000u);
  // One microsecond short of the 5000, so "b" meets a busy printer, times out and is lost. It is
  // therefore missing from the "ac" expected at the end.
  fakeNow += 4999;
  EXPECT_EQ(f.port.Print('b'), PrinterSelected | PrinterTimeout);  // ignored while busy
  fakeNow += 1;
  EXPECT_EQ(f.port.Status(), PrinterSelected | PrinterNotBusy);
  PrintAll(f.port, "c");
  // The "c" has just started another 5000 us of waiting. Initialising ends that wait but does not
  // discard the character.
  f.port.Initialise();
  EXPECT_EQ(f.backend.PacingWait(), 0u);
  EXPECT_EQ(f.Printed(), "ac");
}

// A host side that takes nothing until told to.
class StalledOutput : public HostOutput {
 public:
  // Atomic because the test sets it while the sink may be inside Write.
  std::atomic<bool> open{false};
  long Write(const std::uint8_t*, std::size_t count) override {
    if (open.load()) return long(count);
    // EAGAIN means "not now", so the sink keeps trying without reporting an error. ENOSPC in the
    // tests above counts as a failure.
    errno = EAGAIN;
    return -1;
  }
  void WaitWritable(int) override { std::this_thread::yield(); }
};

TEST(PrinterStatus, FullBufferMakesThePrinterBusy) {
  auto output = std::make_unique<StalledOutput>();
  // The sink takes over the object, so this plain pointer is good only while the backend lives.
  StalledOutput* stalled = output.get();
  HostPrinterBackend backend(PrinterSpec{}, std::make_unique<PrinterSink>(std::move(output)), FakeClock);
  PrinterPort port;
  port.SetBackend(&backend);
  // Nothing leaves the buffer while the output is stalled, so exactly Capacity bytes fit and the
  // next one has to time out.
  for (std::size_t i = 0; i < PrinterSink::Capacity; ++i)
    ASSERT_TRUE(port.Print('x') & PrinterAcknowledge);
  EXPECT_EQ(port.Print('y'), PrinterSelected | PrinterTimeout);
  stalled->open = true;
  backend.Sink().WaitSettled();
  EXPECT_EQ(port.Status(), PrinterSelected | PrinterNotBusy);
}

}  // namespace
}  // namespace pc

namespace pc {
namespace {

// --- The machine's printer from --printer ----------------------------------------------

TEST(PrinterPower, SpecSetsTheInitialSwitchesAndPowerOffPrintsTheRest) {
  TempDir dir;
  std::string path = dir.path + "/paper";
  MachineConfig config;
  // The value sets both switches, so the "x" printed below is held until each has been cleared.
  config.printer = "file:" + path + ",paper-out,error";
  std::string error;
  ASSERT_TRUE(StartPrinter(config, error)) << error;
  EXPECT_EQ(Printer().Status(), PrinterIoError | PrinterOutOfPaper | PrinterNotBusy);
  Printer().Print('x');
  Printer().SetPaperOut(false);
  Printer().SetError(false);
  // Must come before the file is read, because it writes out what the printer still holds. It also
  // detaches the printer, which explains the different status afterwards.
  PrinterPowerOff();
  EXPECT_EQ(ReadFile(path), "x");
  EXPECT_EQ(Printer().Status(), PrinterIoError | PrinterNotBusy);  // nothing attached now
}

TEST(PrinterPower, BadSpecsStopTheStartWithTheReason) {
  TempDir dir;
  // The first two values parse correctly and fail when the file or command is opened, while the
  // third already fails in parsing. StartPrinter has to pass on the reason from either stage.
  struct Case {
    std::string printer, reason;
  } cases[] = {
      {"file:" + dir.path + "/missing/paper", "cannot open the printer file"},
      {"cmd:/nonexistent/lp", "cannot start the printer command"},
      {"lpt1", "expected none, file:PATH or cmd:COMMAND"},
  };
  for (const Case& c : cases) {
    MachineConfig config;
    config.printer = c.printer;
    std::string error;
    EXPECT_FALSE(StartPrinter(config, error)) << c.printer;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace pc
