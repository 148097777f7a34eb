// printdemo run headless with a file as its printer: the test page byte for byte, the
// figures on the screen, and a printer that has no paper for the first two seconds.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/printer/temp_files.h"

// Runs the demo as a child process with a file for its printer, then checks what it left behind.
// Building a DemoRun starts the child and blocks until it ends, so the paper, transcript and
// screen dump are finished when a test reads them. Each test checks the exit code first and then
// compares the paper with TestPage. ParseReport splits the transcript into the opening figures and
// the marks that follow them.
extern char** environ;

namespace {

using printer_test::ReadFile;

// The scratch directory goes away with this object, so its files must be read while it is in
// scope. scratch stands before dir because dir is bound to its path.
struct DemoRun {
  printer_test::TempDir scratch;
  std::string& dir = scratch.path;
  std::string paper, transcript, dump;
  // Stays -1 when the spawn fails or a signal ends the child, so the tests' check for 0 catches
  // both.
  int exitCode = -1;

  explicit DemoRun(const std::string& printerOptions, const std::string& keys = "") {
    paper = dir + "/paper";
    transcript = dir + "/transcript";
    dump = dir + "/screen";
    std::vector<std::string> args = {PRINTDEMO_PATH,  "--display",    "none",
                                     "--printer",     "file:" + paper + printerOptions,
                                     "--transcript",  transcript,     "--screen-dump",
                                     dump,            "--timeout",    "60"};
    if (!keys.empty()) args.insert(args.end(), {"--keys", keys});
    // These pointers lead into the strings of args, which must stay unchanged until the spawn; the
    // null entry ends the list.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) exitCode = WEXITSTATUS(status);
  }
};

// Twenty lines of 23 characters plus CR LF, then a form feed: 20 * 25 + 1 = 501 bytes.
std::string TestPage() {
  std::string page;
  for (int i = 0; i < 20; ++i) page += "This is a printer test.\r\n";
  return page + "\f";
}

// The figures the demo writes before its loop, then nothing but "+" marks.
struct Report {
  bool wellFormed = false;
  std::string ready;      // TRUE or FALSE
  std::size_t marks = 0;  // "+" marks
};

Report ParseReport(const std::string& transcript) {
  Report r;
  std::istringstream in(transcript);
  std::string buffer, ready, filled, marks;
  std::getline(in, buffer);
  std::getline(in, ready);
  std::getline(in, filled);
  // With NUL as the delimiter a newline does not end this read, so a stray line after the marks
  // lands in marks and makes the report ill-formed.
  std::getline(in, marks, '\0');
  const std::string readyPrefix = "PrinterReady = ", filledPrefix = "Buffer filled = ";
  r.ready = ready.substr(0, readyPrefix.size()) == readyPrefix ? ready.substr(readyPrefix.size()) : "";
  bool filledNumber = filled.size() > filledPrefix.size() && filled.substr(0, filledPrefix.size()) == filledPrefix &&
                      filled.find_first_not_of("0123456789", filledPrefix.size()) == std::string::npos;
  r.marks = marks.size();
  r.wellFormed = buffer == "Printer buffer = 10000 characters" && (r.ready == "TRUE" || r.ready == "FALSE") &&
                 filledNumber && marks.find_first_not_of('+') == std::string::npos;
  return r;
}

TEST(PrintDemo, ReadyPrinterGetsTheTestPage) {
  DemoRun run("");
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFile(run.paper), TestPage());
  std::string transcript = ReadFile(run.transcript);
  Report report = ParseReport(transcript);
  ASSERT_TRUE(report.wellFormed) << transcript.substr(0, 300);
  EXPECT_EQ(report.ready, "TRUE");
  EXPECT_GE(report.marks, 1u);
  std::string screen = ReadFile(run.dump);
  // A dumped row is 80 columns and a newline, 81 characters: here 33 of text and 47 blanks. The
  // second row therefore starts at offset 81.
  EXPECT_EQ(screen.substr(0, 81), std::string("Printer buffer = 10000 characters").append(47, ' ') + "\n");
  EXPECT_EQ(screen.substr(81, 81), std::string("PrinterReady = TRUE").append(61, ' ') + "\n");
}

TEST(PrintDemo, PrinterWithoutPaperDelaysTheEndUntilPaperIsLoaded) {
  DemoRun run(",paper-out", "<wait 2s><paper-in>");
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFile(run.paper), TestPage());
  std::string transcript = ReadFile(run.transcript);
  Report report = ParseReport(transcript);
  ASSERT_TRUE(report.wellFormed) << transcript.substr(0, 300);
  EXPECT_EQ(report.ready, "FALSE");
  // The loop went on all the while the printer waited for paper.
  EXPECT_GT(report.marks, 1000u);
}

}  // namespace
