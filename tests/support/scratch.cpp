// Every test program writes its files into a folder of its own, made when it starts and
// removed when it ends: fixed file names cannot meet between programs that run side by
// side, and nothing stays behind in the temporary folder. GoogleTest's TempDir() finds the
// folder through TEST_TMPDIR, and whatever the program starts (a script's mktemp, a printer
// command) through TMPDIR. A program started by another test program (a death test run
// anew) shares its parent's folder, which the parent removes.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr char FolderVariable[] = "OXBOW_TEST_FOLDER";

std::string folder;
pid_t owner = 0;

void RemoveFolder() {
  // A forked death test's child ends with the parent's handlers too; the folder is the
  // parent's to remove.
  if (owner != ::getpid() || folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

bool MakeFolder() {
  if (const char* shared = ::getenv(FolderVariable); shared != nullptr && *shared != '\0') return true;
  const char* base = ::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/oxbow-test.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return false;
  folder = name.data();
  owner = ::getpid();
  ::setenv(FolderVariable, folder.c_str(), 1);
  ::setenv("TEST_TMPDIR", (folder + "/").c_str(), 1);
  ::setenv("TMPDIR", folder.c_str(), 1);
  ::atexit(RemoveFolder);
  return true;
}

const bool made = MakeFolder();

}  // namespace
