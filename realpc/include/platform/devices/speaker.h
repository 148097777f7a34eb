// The PC speaker on the real PC: timer channel 2 gated through port 61h.
#pragma once

namespace pc {

void SpeakerOn(unsigned hertz);
void SpeakerOff();
void RingBell();  // the console's BEL

}  // namespace pc
