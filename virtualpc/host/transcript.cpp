/*
 * Encodes output one byte at a time; Finish must follow the last Put, or a trailing carriage
 * return is lost.
 */
#include "virtualpc/host/transcript.h"

#include "hosttools/cp437.h"

namespace pc {

using namespace hosttools;

void TranscriptEncoder::Put(Byte c, std::string& out) {
  if (pendingReturn_) {
    pendingReturn_ = false;
    // The bytes 0Dh 0Dh 0Ah come out as 0Dh 0Ah.
    if (c != '\n') out += '\r';
  }
  if (c == '\r') {
    pendingReturn_ = true;
  } else if (c < 0x20) {
    out += char(c);
  } else {
    AppendGlyph(out, c);
  }
}

void TranscriptEncoder::Finish(std::string& out) {
  if (pendingReturn_) out += '\r';
  pendingReturn_ = false;
}

}  // namespace pc
