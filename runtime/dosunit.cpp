// The DOS-services unit's environment lookup and program execution, the same on both
// machines: the environment block of the program's PSP, and DOS 4B00h with its parameter
// block.
#include "port/runtime/dosunit.h"

#include <cstring>

#include "port/machine/dos.h"
#include "port/machine/pcmem.h"
#include "runtime/start.h"

namespace rt {

int DosError = 0;

namespace {

constexpr pc::Word ExecuteFunction = 0x4B00;
constexpr std::size_t CommandTailText = 125;  // a PSP's 128 bytes less length, blank and CR

bool NameMatches(pc::Word segment, pc::Word offset, std::string_view name) {
  for (char c : name) {
    if (UpCase(char(pc::PeekByte({segment, offset++}))) != UpCase(c)) return false;
  }
  return pc::PeekByte({segment, offset}) == '=';
}

PString ValueAt(pc::Word segment, pc::Word at) {
  PString value;
  while (value.length < 255 && pc::PeekByte({segment, at}) != 0) {
    value.chars[value.length++] = char(pc::PeekByte({segment, at++}));
  }
  return value;
}

}  // namespace

PString GetEnv(std::string_view name) {
  if (name.empty() || name.size() > 255) return {};
  pc::Word segment = pc::PeekWord({Machine().pspSegment, pc::PspEnvironment});
  if (segment == 0) return {};
  pc::Word offset = 0;
  while (offset < pc::EnvironmentMaxBytes && pc::PeekByte({segment, offset}) != 0) {
    if (NameMatches(segment, offset, name)) return ValueAt(segment, pc::Word(offset + name.size() + 1));
    while (pc::PeekByte({segment, offset}) != 0) ++offset;
    ++offset;
  }
  return {};
}

// The command tail as DOS gives a child: its length, a blank, the text, a carriage return.
void Exec(const PString& path, const PString& commandLine) {
  char pathText[sizeof path.chars + 1];
  std::memcpy(pathText, path.chars, path.length);
  pathText[path.length] = '\0';
  pc::Byte tail[CommandTailText + 3];
  const std::size_t n = commandLine.length > CommandTailText ? CommandTailText : commandLine.length;
  tail[0] = pc::Byte(n + 1);
  tail[1] = ' ';
  std::memcpy(tail + 2, commandLine.chars, n);
  tail[n + 2] = '\r';
  pc::ExecBlock block;
  block.commandTail = tail;
  pc::Registers r;
  r.ax = ExecuteFunction;
  r.dsdx = pathText;
  r.esbx = &block;
  MsDos(r);
  DosError = r.Carry() ? r.ax : 0;
}

}  // namespace rt
