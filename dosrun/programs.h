// The DOS executables the runner knows by name, and where the DOS build puts them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dosrun {

struct DosProgram {
  const char* name;      // as the hosted build names it: queuedemo
  const char* fileName;  // the DOS executable's 8.3 name: QUEUEDMO.EXE
  const char* folder;    // its folder inside the DOS build tree
};

// Every program, in the order --help lists them.
const std::vector<DosProgram>& DosPrograms();
std::optional<DosProgram> FindDosProgram(std::string_view name);

// "prodcons windemo ..." for messages.
std::string DosProgramNames();

}  // namespace dosrun
