/*
 * Decides on first use whether the runner sits in its build folder or is installed, and derives
 * its name and file locations from that. Here keeps the one result for the whole process, and
 * RunnerFile joins names onto it.
 */
#include "dosrun/places.h"

#include <system_error>

#ifndef OXBOW_DOSRUN_BUILD_DIR
#define OXBOW_DOSRUN_BUILD_DIR ""
#endif
#ifndef OXBOW_DOSRUN_FILES_FROM_BIN
#define OXBOW_DOSRUN_FILES_FROM_BIN "../share/oxbow/dosrun"
#endif
#ifndef OXBOW_DOS_BUILD
#define OXBOW_DOS_BUILD "build-dos"
#endif

namespace dosrun {

namespace fs = std::filesystem;

namespace {

bool SameFolder(const fs::path& a, const fs::path& b) {
  std::error_code error;
  // A path that cannot be examined counts as a different folder, so a vanished build folder means
  // installed.
  return fs::equivalent(a, b, error) && !error;
}

Places Find() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  fs::path folder = error ? fs::current_path() : self.parent_path();
  Places places;
  places.installed = !SameFolder(folder, OXBOW_DOSRUN_BUILD_DIR);
  if (places.installed) {
    places.command = "oxbow-dos";
    // Worked out as text alone: /usr/bin gives /usr/share/oxbow/dosrun with the default.
    places.files = (folder / OXBOW_DOSRUN_FILES_FROM_BIN).lexically_normal();
  } else {
    places.command = "dos.sh";
    places.files = folder;
    places.dosBuild = OXBOW_DOS_BUILD;
  }
  return places;
}

}  // namespace

const Places& Here() {
  static const Places places = Find();
  return places;
}

fs::path RunnerFile(std::string_view name) { return Here().files / name; }

}  // namespace dosrun
