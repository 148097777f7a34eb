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

#include "platform/devices/printer_backend.h"

namespace pc {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

struct TempDir {
  std::string path;
  TempDir() {
    char name[] = "/tmp/oxprint-XXXXXX";
    path = ::mkdtemp(name);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// A host side under the test's control: takes bytes, or refuses them with an errno.
class FakeOutput : public HostOutput {
 public:
  struct State {
    std::mutex mutex;
    std::string taken;
    int refuseWith = 0;  // 0: take everything
  };
  explicit FakeOutput(std::shared_ptr<State> state) : state_(std::move(state)) {}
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

std::uint64_t fakeNow = 0;
std::uint64_t FakeClock() { return fakeNow; }

void StrobeAll(HostPrinter& printer, std::string_view text) {
  for (char c : text) ASSERT_TRUE(printer.Strobe(std::uint8_t(c)));
}

// --- --printer values ---------------------------------------------------------------

TEST(PrinterSpec, AcceptsTheDocumentedForms) {
  using K = PrinterSpec::Kind;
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
    spec.target = "unchanged";
    std::string error;
    EXPECT_FALSE(ParsePrinterSpec(c.text, spec, error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " gave: " << error;
    EXPECT_NE(error.find(std::string("'") + c.text + "'"), std::string::npos) << error;
    EXPECT_EQ(spec.target, "unchanged") << c.text;
  }
}

TEST(PrinterSpec, CommandLineSplitsOnBlanksOnly) {
  EXPECT_EQ(SplitCommandLine("  tee\t-a  'my file' $(x) "),
            (std::vector<std::string>{"tee", "-a", "'my", "file'", "$(x)"}));
  EXPECT_TRUE(SplitCommandLine(" \t").empty());
}

// --- Host sides ---------------------------------------------------------------------

std::unique_ptr<HostPrinter> Open(const std::string& text, std::string& error) {
  PrinterSpec spec;
  if (!ParsePrinterSpec(text, spec, error)) return nullptr;
  auto output = OpenHostOutput(spec, error);
  if (!output) return nullptr;
  return std::make_unique<HostPrinter>(spec, std::make_unique<PrinterSink>(std::move(output)));
}

TEST(PrinterHost, FileIsAppendedTo) {
  TempDir dir;
  std::string path = dir.path + "/paper";
  std::ofstream(path) << "earlier\n";
  std::string error;
  auto printer = Open("file:" + path, error);
  ASSERT_TRUE(printer) << error;
  StrobeAll(*printer, std::string("page\f\0\xff", 8));
  printer.reset();  // power off writes out what the printer holds
  EXPECT_EQ(ReadFile(path), std::string("earlier\npage\f\0\xff", 16));
}

TEST(PrinterHost, UnwritableFileIsRefusedAtOpen) {
  TempDir dir;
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
  StrobeAll(*printer, "hello;printer\r\n");
  printer.reset();  // end of input; the command is waited for
  EXPECT_EQ(ReadFile(dir.path + "/out"), "hello;printer\r\n");
  EXPECT_FALSE(Exists(dir.path + "/pwned"));
  EXPECT_TRUE(Exists(dir.path + "/pwned)"));
}

TEST(PrinterHost, FullDiskShowsAnErrorAndKeepsTheBytes) {
  std::string error;
  auto printer = Open("file:/dev/full", error);
  ASSERT_TRUE(printer) << error;
  StrobeAll(*printer, "lost?");
  printer->Sink()->WaitSettled();
  EXPECT_TRUE(printer->Sink()->Failed());
  EXPECT_EQ(printer->Sink()->Pending(), 5u);
  EXPECT_EQ(printer->Sink()->FailureReason(), std::strerror(ENOSPC));
  EXPECT_EQ(printer->Status() & (PrinterIoError | PrinterNotBusy), PrinterIoError);
}

// --- Switches and holding ------------------------------------------------------------

struct FakePrinter {
  std::shared_ptr<FakeOutput::State> host = std::make_shared<FakeOutput::State>();
  std::unique_ptr<HostPrinter> printer;
  explicit FakePrinter(PrinterSpec spec = {}) {
    spec.kind = PrinterSpec::Kind::File;
    printer = std::make_unique<HostPrinter>(
        spec, std::make_unique<PrinterSink>(std::make_unique<FakeOutput>(host)), FakeClock);
  }
  std::string Printed() {
    printer->Sink()->WaitSettled();
    return Taken(*host);
  }
};

TEST(PrinterSwitches, PaperOutHoldsBytesUntilPaperIsLoaded) {
  PrinterSpec spec;
  spec.paperOut = true;
  FakePrinter f(spec);
  StrobeAll(*f.printer, "held");
  EXPECT_EQ(f.Printed(), "");
  EXPECT_EQ(f.printer->Sink()->Pending(), 4u);
  f.printer->SetPaperOut(false);
  EXPECT_EQ(f.Printed(), "held");
}

TEST(PrinterSwitches, ErrorSwitchHoldsAndPrinterOkResumes) {
  FakePrinter f;
  f.printer->SetError(true);
  StrobeAll(*f.printer, "ab");
  EXPECT_EQ(f.Printed(), "");
  f.printer->SetError(false);
  EXPECT_EQ(f.Printed(), "ab");
}

TEST(PrinterSwitches, RefusedBytesAreWrittenAgainAfterPrinterOk) {
  FakePrinter f;
  f.host->refuseWith = ENOSPC;
  StrobeAll(*f.printer, "abc");
  EXPECT_EQ(f.Printed(), "");
  EXPECT_TRUE(f.printer->Sink()->Failed());
  StrobeAll(*f.printer, "de");  // the buffer still takes bytes while failed
  {
    std::lock_guard<std::mutex> lock(f.host->mutex);
    f.host->refuseWith = 0;  // the user made room on the disk
  }
  EXPECT_EQ(f.Printed(), "");  // nothing until the user says so
  f.printer->SetError(false);
  EXPECT_EQ(f.Printed(), "abcde");
  EXPECT_FALSE(f.printer->Sink()->Failed());
}

// --- Status lines and speed -----------------------------------------------------------

TEST(PrinterStatus, LinesForEachState) {
  struct Case {
    const char* name;
    bool paperOut, ioError;
    std::uint8_t status;
  } cases[] = {
      {"ready", false, false, PrinterSelected | PrinterNotBusy},
      {"paper out", true, false, PrinterSelected | PrinterPaperOut},
      {"error", false, true, PrinterIoError},
      {"both", true, true, PrinterIoError | PrinterPaperOut},
  };
  for (const Case& c : cases) {
    PrinterSpec spec;
    spec.paperOut = c.paperOut;
    spec.ioError = c.ioError;
    FakePrinter f(spec);
    EXPECT_EQ(f.printer->Status(), c.status) << c.name;
  }
  HostPrinter absent(PrinterSpec{}, nullptr);
  EXPECT_EQ(absent.Status(), PrinterIoError);
  EXPECT_FALSE(absent.Strobe('x'));
}

TEST(PrinterStatus, AcknowledgeFollowsOneAcceptedByte) {
  FakePrinter f;
  ASSERT_TRUE(f.printer->Strobe('x'));
  EXPECT_EQ(f.printer->Status(), PrinterSelected | PrinterNotBusy | PrinterAcknowledge);
  EXPECT_EQ(f.printer->Status(), PrinterSelected | PrinterNotBusy);
}

TEST(PrinterStatus, SpeedKeepsThePrinterBusyBetweenCharacters) {
  PrinterSpec spec;
  spec.cps = 200;  // 5000 us a character
  FakePrinter f(spec);
  fakeNow = 1000000;
  ASSERT_TRUE(f.printer->Strobe('a'));
  EXPECT_EQ(f.printer->Status() & PrinterNotBusy, 0);
  EXPECT_EQ(f.printer->PacingWait(), 5000u);
  fakeNow += 4999;
  EXPECT_FALSE(f.printer->Strobe('b'));  // a busy printer ignores the strobe
  fakeNow += 1;
  EXPECT_EQ(f.printer->Status() & PrinterNotBusy, PrinterNotBusy);
  ASSERT_TRUE(f.printer->Strobe('c'));
  f.printer->Initialise();
  EXPECT_EQ(f.printer->PacingWait(), 0u);
  EXPECT_EQ(f.Printed(), "ac");
}

// A host side that takes nothing until told to.
class StalledOutput : public HostOutput {
 public:
  std::atomic<bool> open{false};
  long Write(const std::uint8_t*, std::size_t count) override {
    if (open.load()) return long(count);
    errno = EAGAIN;
    return -1;
  }
  void WaitWritable(int) override { std::this_thread::yield(); }
};

TEST(PrinterStatus, FullBufferMakesThePrinterBusy) {
  auto output = std::make_unique<StalledOutput>();
  StalledOutput* stalled = output.get();
  HostPrinter printer(PrinterSpec{}, std::make_unique<PrinterSink>(std::move(output)), FakeClock);
  for (std::size_t i = 0; i < PrinterSink::Capacity; ++i) ASSERT_TRUE(printer.Strobe('x'));
  EXPECT_FALSE(printer.Strobe('y'));
  EXPECT_EQ(printer.Status() & PrinterNotBusy, 0);
  stalled->open = true;
  printer.Sink()->WaitSettled();
  EXPECT_EQ(printer.Status() & PrinterNotBusy, PrinterNotBusy);
}

}  // namespace
}  // namespace pc
