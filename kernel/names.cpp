// The texts of task states and priorities.
#include "kernel/kernel.h"

namespace kernel {

namespace {

// Builds the fixed texts that the status report shows for a task, each stored as a one-byte length
// followed by its characters.
constexpr ShortName Name(std::string_view text) {
  ShortName name{std::uint8_t(text.size()), {}};
  for (std::size_t i = 0; i < text.size(); ++i) name.chars[i] = text[i];
  return name;
}

}  // namespace

// WriteTaskLine indexes this with the state's numeric value, so the order must follow the state
// constants.
const ShortName StateNames[9] = {
    Name("Running"), Name("Ready"),   Name("Sleeping"),  Name("Available"), Name("Crashed"),
    Name("Waiting"), Name("Sending"), Name("Receiving"), Name("Suspended"),
};

const ShortName PriorityNames[10] = {
    Name(""),        Name("Pri_Nice"), Name("Level 2"), Name("Level 3"), Name("Level 4"),
    Name("Pri_User"), Name("Level 6"), Name("Level 7"), Name("Level 8"), Name("Pri_Kernel"),
};

}  // namespace kernel
