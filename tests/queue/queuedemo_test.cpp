// queuedemo end to end: the executable runs headless on a key script and its transcript
// is compared in full.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs one program once per table entry and checks what it leaves behind. Each entry supplies a
// name, the keys to feed in and the exact text expected back. The parameterised test turns an
// entry into a shell command, waits for it to finish, checks how it ended, then reads the
// transcript file and compares it. Nothing is shared between entries, so they can run in any
// order.
struct DemoCase {
  const char* name;
  // Goes into the command between single quotes, so it must not contain one itself.
  const char* keys;
  const char* transcript;
};

// A file that cannot be opened yields an empty string, which matches no entry here, so a missing
// transcript fails the comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class QueueDemo : public ::testing::TestWithParam<DemoCase> {};

TEST_P(QueueDemo, TranscriptMatches) {
  const DemoCase c = GetParam();
  // The case name separates entries, and the process id separates test processes running at the
  // same time.
  const std::string transcript = ::testing::TempDir() + "queuedemo." + c.name + "." + std::to_string(getpid());
  // Without the single quotes the shell would take the < and > of <Enter> as redirections.
  const std::string command = std::string(QUEUEDEMO_PATH) + " --display none --key-interval 1 --timeout 20 --keys '" +
                              c.keys + "' --transcript " + transcript;
  const int status = std::system(command.c_str());
  // WEXITSTATUS has meaning only after a normal exit, so this check must stop the test first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(transcript), c.transcript);
  std::remove(transcript.c_str());
}

// The entry's name becomes the test's name, so it must be unique and alphanumeric. Removed
// elements leave gaps in the numbering: dropping b from 1 a, 2 b, 3 c lists 1 and 3.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, QueueDemo,
    ::testing::Values(
        DemoCase{"EmptyFirstLine", "<Enter><Enter>",
                 "Please enter text: \n"
                 "You have entered0 elements!\n"
                 "Here they are...\n"
                 "\n"
                 "Remove individual elements...\n"
                 "Remove element with text: \n"},
        DemoCase{"ListThenRemoveTheMiddle", "a<Enter>b<Enter>c<Enter><Enter>b<Enter><Enter>",
                 "Please enter text: a\n"
                 "Please enter text: b\n"
                 "Please enter text: c\n"
                 "Please enter text: \n"
                 "You have entered3 elements!\n"
                 "Here they are...\n"
                 "  1 a\n"
                 "  2 b\n"
                 "  3 c\n"
                 "\n"
                 "Remove individual elements...\n"
                 "Remove element with text: b\n"
                 "  1 a\n"
                 "  3 c\n"
                 "\n"
                 "Remove element with text: \n"},
        DemoCase{"DuplicateTextRemovesTheEarlierFirst", "x<Enter>y<Enter>x<Enter><Enter>x<Enter>x<Enter><Enter>",
                 "Please enter text: x\n"
                 "Please enter text: y\n"
                 "Please enter text: x\n"
                 "Please enter text: \n"
                 "You have entered3 elements!\n"
                 "Here they are...\n"
                 "  1 x\n"
                 "  2 y\n"
                 "  3 x\n"
                 "\n"
                 "Remove individual elements...\n"
                 "Remove element with text: x\n"
                 "  2 y\n"
                 "  3 x\n"
                 "\n"
                 "Remove element with text: x\n"
                 "  2 y\n"
                 "\n"
                 "Remove element with text: \n"},
        DemoCase{"ComparisonIsExact", "a<Enter><Enter>A<Enter>a<Enter><Enter>",
                 "Please enter text: a\n"
                 "Please enter text: \n"
                 "You have entered1 elements!\n"
                 "Here they are...\n"
                 "  1 a\n"
                 "\n"
                 "Remove individual elements...\n"
                 "Remove element with text: A\n"
                 "Element not found!\n"
                 "Remove element with text: a\n"
                 "\n"
                 "Remove element with text: \n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
