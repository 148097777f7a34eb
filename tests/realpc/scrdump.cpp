// SCRDUMP.EXE: the text screen as another program left it, on standard output: 25 lines of
// 80 code page 437 bytes, trailing blanks dropped. A batch file runs it after a program to
// keep that program's last screen (SCRDUMP > SCREEN.TXT).
#include "port/machine/bda.h"
#include "port/runtime/program.h"
#include "port/runtime/text.h"

namespace {

constexpr pc::Word ColourVideo = 0xB800;
constexpr pc::Word MonoVideo = 0xB000;

void MainBlock() {
  bool mono = pc::PeekByte({pc::BiosDataSegment, pc::BdaVideoMode}) == 7;
  pc::Word video = mono ? MonoVideo : ColourVideo;
  for (int row = 0; row < 25; ++row) {
    char line[81];
    int end = 0;
    for (int column = 0; column < 80; ++column) {
      char c = char(pc::PeekByte({video, pc::Word(2 * (row * 80 + column))}));
      line[column] = c == 0 ? ' ' : c;
      if (line[column] != ' ') end = column + 1;
    }
    rt::PrintLn(std::string_view(line, std::size_t(end)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  return rt::ProgramMain(argc, argv, {"scrdump", "Text screen to standard output"}, MainBlock);
}
