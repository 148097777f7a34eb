// Where the runner is, and so where its own files are and what it calls itself: in the
// build tree, run by scripts/dos.sh and the tests, or installed as the toolkit's command.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dosrun {

struct Places {
  bool installed = false;
  std::string command;           // in messages: "dos.sh" in the tree, "oxbow-dos" installed
  std::filesystem::path files;   // the files the runner brings to a run
  std::string dosBuild;          // the default --dos-build: the checkout's build-dos/, or none
};

// Found once, from the runner's own path (/proc/self/exe): the build tree's runner lives in
// the folder it was built in, an installed one anywhere else, with its files under
// ../share/oxbow/dosrun from its own folder.
const Places& Here();

// A file the runner brings to a run, by name.
std::filesystem::path RunnerFile(std::string_view name);

}  // namespace dosrun
