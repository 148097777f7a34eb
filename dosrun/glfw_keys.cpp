/*
 * Turns one part of a key script into the text lines the driver types, one key event or pause a
 * line. GlfwKeyLines walks the actions in order and splits each key's scan codes into make code,
 * E0h prefix and break bit; GlfwKeycode then looks the make code up in one of two constant tables.
 * No state is kept between calls. An action that cannot be sent gives up the whole part: *error is
 * set and the list comes back empty, so a caller must look at *error before it uses the lines.
 */
#include "dosrun/glfw_keys.h"

#include <span>

#include "hosttools/key_map.h"

namespace dosrun {
namespace {

// GLFW names keys by the US layout's character where there is one (letters by their
// capitals) and numbers the others from 256 up.
struct Key {
  // The set-1 make code without the E0h prefix and with the break bit clear; the lookup compares
  // it exactly.
  hosttools::Byte make;
  unsigned glfw;
};
// Make codes missing here, such as 0x54 to 0x56, make GlfwKeycode return 0, which GlfwKeyLines
// reports as an error.
constexpr Key PlainKeys[] = {
    {0x01, 256}, {0x02, '1'}, {0x03, '2'}, {0x04, '3'}, {0x05, '4'}, {0x06, '5'}, {0x07, '6'},
    {0x08, '7'}, {0x09, '8'}, {0x0A, '9'}, {0x0B, '0'}, {0x0C, '-'}, {0x0D, '='}, {0x0E, 259},
    {0x0F, 258}, {0x10, 'Q'}, {0x11, 'W'}, {0x12, 'E'}, {0x13, 'R'}, {0x14, 'T'}, {0x15, 'Y'},
    {0x16, 'U'}, {0x17, 'I'}, {0x18, 'O'}, {0x19, 'P'}, {0x1A, '['}, {0x1B, ']'}, {0x1C, 257},
    {0x1D, 341}, {0x1E, 'A'}, {0x1F, 'S'}, {0x20, 'D'}, {0x21, 'F'}, {0x22, 'G'}, {0x23, 'H'},
    {0x24, 'J'}, {0x25, 'K'}, {0x26, 'L'}, {0x27, ';'}, {0x28, '\''}, {0x29, '`'}, {0x2A, 340},
    {0x2B, '\\'}, {0x2C, 'Z'}, {0x2D, 'X'}, {0x2E, 'C'}, {0x2F, 'V'}, {0x30, 'B'}, {0x31, 'N'},
    {0x32, 'M'}, {0x33, ','}, {0x34, '.'}, {0x35, '/'}, {0x36, 344}, {0x37, 332}, {0x38, 342},
    {0x39, ' '}, {0x3A, 280}, {0x3B, 290}, {0x3C, 291}, {0x3D, 292}, {0x3E, 293}, {0x3F, 294},
    {0x40, 295}, {0x41, 296}, {0x42, 297}, {0x43, 298}, {0x44, 299}, {0x45, 282}, {0x46, 281},
    {0x47, 327}, {0x48, 328}, {0x49, 329}, {0x4A, 333}, {0x4B, 324}, {0x4C, 325}, {0x4D, 326},
    {0x4E, 334}, {0x4F, 321}, {0x50, 322}, {0x51, 323}, {0x52, 320}, {0x53, 330}, {0x57, 300},
    {0x58, 301},
};
// Kept apart because both tables use the same make codes: 0x1C is 257 in the plain table and 335
// here.
constexpr Key ExtendedKeys[] = {
    {0x1C, 335}, /* keypad Enter */ {0x1D, 345}, /* right Ctrl */ {0x35, 331}, /* keypad / */
    {0x38, 346}, /* right Alt */    {0x47, 268}, /* Home */       {0x48, 265}, /* Up */
    {0x49, 266}, /* PgUp */         {0x4B, 263}, /* Left */       {0x4D, 262}, /* Right */
    {0x4F, 269}, /* End */          {0x50, 264}, /* Down */       {0x51, 267}, /* PgDn */
    {0x52, 260}, /* Insert */       {0x53, 261}, /* Delete */
};

std::string Where(const hosttools::ScriptAction& action) {
  return std::to_string(action.line) + ":" + std::to_string(action.column);
}

void AddKey(std::vector<std::string>& lines, unsigned code, bool down) {
  lines.push_back(std::string(down ? "down " : "up ") + std::to_string(code));
}

void AddPause(std::vector<std::string>& lines, unsigned ms) {
  if (ms > 0) lines.push_back("sleep " + std::to_string(ms));
}

}  // namespace

unsigned GlfwKeycode(hosttools::Byte make, bool extended) {
  // The tables differ in length and so in type; the spans give the conditional one type to loop
  // over.
  for (const Key& key : extended ? std::span<const Key>(ExtendedKeys) : std::span<const Key>(PlainKeys))
    if (key.make == make) return key.glfw;
  return 0;
}

std::vector<std::string> GlfwKeyLines(const std::vector<hosttools::ScriptAction>& actions, unsigned intervalMs,
                                      std::string* error) {
  std::vector<std::string> lines;
  for (const hosttools::ScriptAction& action : actions) {
    switch (action.kind) {
      case hosttools::ScriptAction::Kind::Wait:
        AddPause(lines, action.waitMs);
        continue;
      case hosttools::ScriptAction::Kind::Command:
        *error = Where(action) + ": <" + action.command + "> has no device in DOSBox-X";
        return {};
      case hosttools::ScriptAction::Kind::Dump:
        // A dump is a press and release of the trigger key, with the same pause after it as a key.
        AddKey(lines, GlfwTriggerKey, true);
        AddKey(lines, GlfwTriggerKey, false);
        AddPause(lines, intervalMs);
        continue;
      case hosttools::ScriptAction::Kind::Key:
        break;
    }
    // The prefix holds for the next code only, so it is cleared after each key line. The codes E0
    // 48 E0 C8 give "down 265" and "up 265"; without its own prefix C8 would release 328, the
    // keypad's key.
    bool extended = false;
    for (hosttools::Byte code : action.codes) {
      if (code == hosttools::ExtendedPrefix) {
        extended = true;
        continue;
      }
      unsigned key = GlfwKeycode(hosttools::Byte(code & ~hosttools::BreakBit), extended);
      if (key == 0) {
        *error = Where(action) + ": this key cannot be sent to DOSBox-X";
        return {};
      }
      AddKey(lines, key, (code & hosttools::BreakBit) == 0);
      extended = false;
    }
    // One pause follows the action's last code, not each code, so a chord's presses and releases
    // stay together. An interval of 0 adds no line.
    AddPause(lines, intervalMs);
  }
  return lines;
}

}  // namespace dosrun
