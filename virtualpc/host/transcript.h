// The transcript: every byte the program writes to its standard output, as UTF-8 text.
// Bytes 20h and above become their code page 437 glyphs, a carriage return just before a
// line feed is dropped (so line ends read as the host's), other control codes stay as
// they are.
#pragma once

#include <string>

#include "port/machine/cpu.h"

namespace pc {

class TranscriptEncoder {
 public:
  // Append the encoding of c to out. A carriage return is held back until the next byte
  // shows whether it ends a line.
  void Put(Byte c, std::string& out);
  // The held-back carriage return, if any, at the end of the output.
  void Finish(std::string& out);

 private:
  bool pendingReturn_ = false;
};

}  // namespace pc
