#include "dosrun/programs.h"

namespace dosrun {

// The one place that maps a program's name to its DOS file: DOS names have 8 characters
// at most, so the longer names are shortened here and nowhere else.
const std::vector<DosProgram>& DosPrograms() {
  static const std::vector<DosProgram> programs = {
      {"prodcons", "PRODCONS.EXE", "demos/prodcons"},
      {"windemo", "WINDEMO.EXE", "demos/windemo"},
      {"rscdemo", "RSCDEMO.EXE", "demos/rscdemo"},
      {"queuedemo", "QUEUEDMO.EXE", "demos/queuedemo"},
      {"keydemo", "KEYDEMO.EXE", "demos/keydemo"},
      {"popdemo", "POPDEMO.EXE", "demos/popdemo"},
      {"printdemo", "PRINTDMO.EXE", "demos/printdemo"},
      {"quillterm", "QUILLTRM.EXE", "demos/quillterm"},
      {"kerntest", "KERNTEST.EXE", "tests"},
      {"halttest", "HALTTEST.EXE", "tests"},
      {"divtest", "DIVTEST.EXE", "tests"},
      {"childend", "CHILDEND.EXE", "tests"},
      {"scrdump", "SCRDUMP.EXE", "tests"},
  };
  return programs;
}

std::optional<DosProgram> FindDosProgram(std::string_view name) {
  for (const DosProgram& program : DosPrograms())
    if (name == program.name) return program;
  return std::nullopt;
}

std::string DosProgramNames() {
  std::string names;
  for (const DosProgram& program : DosPrograms()) {
    if (!names.empty()) names += ' ';
    names += program.name;
  }
  return names;
}

}  // namespace dosrun
