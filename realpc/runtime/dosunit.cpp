// The DOS-services unit on real DOS: vectors, interrupts, the environment of the PSP,
// program execution through 4B00h, and the swap of the vectors saved at start-up.
#include "port/runtime/dosunit.h"

#include <cstring>

#include "virtualpc/devices/lowmem.h"
#include "runtime/start.h"
#include "realpc/cpu/segments.h"

namespace rt {

int DosError = 0;

namespace {

constexpr pc::Word ExecuteFunction = 0x4B00;
constexpr pc::Word PspEnvironment = 0x2C;
constexpr pc::Word PspFcb1 = 0x5C;
constexpr pc::Word PspFcb2 = 0x6C;

// DOS's parameter block of 4B00h.
struct ExecBlock {
  pc::Word environment;  // 0: the child gets a copy of ours
  pc::Word tailOffset, tailSegment;
  pc::Word fcb1Offset, fcb1Segment;
  pc::Word fcb2Offset, fcb2Segment;
} __attribute__((packed));

bool NameMatches(pc::Word segment, pc::Word offset, std::string_view name) {
  for (char c : name) {
    if (UpCase(char(pc::PeekByte({segment, offset++}))) != UpCase(c)) return false;
  }
  return pc::PeekByte({segment, offset}) == '=';
}

}  // namespace

// The environment block: NAME=VALUE strings, each ended by 0, the block by an empty one.
PString GetEnv(std::string_view name) {
  if (name.empty() || name.size() > 255) return {};
  pc::Word segment = pc::PeekWord({oxbow_psp_segment, PspEnvironment});
  if (segment == 0) return {};
  pc::Word offset = 0;
  while (offset < 0x8000 && pc::PeekByte({segment, offset}) != 0) {
    if (NameMatches(segment, offset, name)) {
      PString value;
      pc::Word at = pc::Word(offset + name.size() + 1);
      while (value.length < 255 && pc::PeekByte({segment, at}) != 0) {
        value.chars[value.length++] = char(pc::PeekByte({segment, at++}));
      }
      return value;
    }
    while (pc::PeekByte({segment, offset}) != 0) ++offset;
    ++offset;
  }
  return {};
}

// The command tail DOS gives a child: its length, a blank, the text, a carriage return.
void Exec(const PString& path, const PString& commandLine) {
  char pathText[sizeof path.chars + 1];
  std::memcpy(pathText, path.chars, path.length);
  pathText[path.length] = '\0';
  char tail[128];
  std::size_t n = commandLine.length > 125 ? 125 : commandLine.length;
  tail[0] = char(n + 1);
  tail[1] = ' ';
  std::memcpy(tail + 2, commandLine.chars, n);
  tail[n + 2] = '\r';
  pc::Word data = pc::DataSegment();
  ExecBlock block{0, pc::Word(reinterpret_cast<std::uintptr_t>(tail)), data,
                  PspFcb1, oxbow_psp_segment, PspFcb2, oxbow_psp_segment};
  pc::Registers r;
  r.ax = ExecuteFunction;
  r.dsdx = pathText;
  r.esbx = &block;
  MsDos(r);
  DosError = r.Carry() ? r.ax : 0;
}

}  // namespace rt
