// Standard output on the virtual PC: the screen, and every byte in the transcript.
#include "virtualpc/panel/device_messages.h"
#include "virtualpc/runtime/run_state.h"

namespace rt {

void ConsoleOutput(const char* bytes, std::size_t count) {
  ConsoleScreenOutput(bytes, count);
  for (std::size_t i = 0; i < count; ++i) pc::TranscriptByte(static_cast<unsigned char>(bytes[i]));
}

void StartConsoleOutput() {}

// The virtual PC turns a Ctrl-Break into a halt at a safe point of its own.
void ConsoleWritten() {}

}  // namespace rt
