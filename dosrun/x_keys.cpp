#include "dosrun/x_keys.h"

#include <cstdio>

#include "hosttools/key_map.h"

namespace dosrun {
namespace {

// In the evdev layout a key's X code is its Linux key code plus 8, and Linux numbers
// the keys of the PC keyboard by their set-1 make codes up to F12; the grey keys have
// codes of their own.
constexpr unsigned EvdevOffset = 8;
constexpr hosttools::Byte LastPlainMake = 0x58;  // F12

struct ExtendedKey {
  hosttools::Byte make;
  unsigned linuxCode;
};
constexpr ExtendedKey ExtendedKeys[] = {
    {0x1C, 96},  /* keypad Enter */ {0x1D, 97},  /* right Ctrl */ {0x35, 98},  /* keypad / */
    {0x38, 100}, /* right Alt */    {0x47, 102}, /* Home */       {0x48, 103}, /* Up */
    {0x49, 104}, /* PgUp */         {0x4B, 105}, /* Left */       {0x4D, 106}, /* Right */
    {0x4F, 107}, /* End */          {0x50, 108}, /* Down */       {0x51, 109}, /* PgDn */
    {0x52, 110}, /* Insert */       {0x53, 111}, /* Delete */
};

std::string Seconds(unsigned ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%03u", ms / 1000, ms % 1000);
  return text;
}

// xdotool takes a number as a key code only when it is no key name: "9" would type the
// digit, so Esc's code (the one code below 10) goes by its name.
constexpr unsigned EscKeycode = 9;

void AddEvent(std::vector<std::string>& args, const XKeyEvent& event) {
  args.push_back(event.down ? "keydown" : "keyup");
  args.push_back(event.keycode == EscKeycode ? "Escape" : std::to_string(event.keycode));
}

void AddPause(std::vector<std::string>& args, unsigned ms) {
  if (ms == 0) return;
  args.push_back("sleep");
  args.push_back(Seconds(ms));
}

}  // namespace

unsigned XKeycode(hosttools::Byte make, bool extended) {
  if (!extended) return make >= 0x01 && make <= LastPlainMake && make != 0x56 ? make + EvdevOffset : 0;
  for (const ExtendedKey& key : ExtendedKeys)
    if (key.make == make) return key.linuxCode + EvdevOffset;
  return 0;
}

std::optional<std::vector<XKeyEvent>> KeyEvents(const std::vector<hosttools::Byte>& codes) {
  std::vector<XKeyEvent> events;
  bool extended = false;
  for (hosttools::Byte code : codes) {
    if (code == hosttools::ExtendedPrefix) {
      extended = true;
      continue;
    }
    unsigned keycode = XKeycode(hosttools::Byte(code & ~hosttools::BreakBit), extended);
    if (keycode == 0) return std::nullopt;
    events.push_back({keycode, (code & hosttools::BreakBit) == 0});
    extended = false;
  }
  return events;
}

std::vector<std::string> XdotoolArguments(const std::vector<hosttools::ScriptAction>& actions, const std::string& window,
                                          unsigned intervalMs, std::string* error) {
  std::vector<std::string> args;
  for (const hosttools::ScriptAction& action : actions) {
    switch (action.kind) {
      case hosttools::ScriptAction::Kind::Wait:
        AddPause(args, action.waitMs);
        continue;
      case hosttools::ScriptAction::Kind::Command:
        *error = std::to_string(action.line) + ":" + std::to_string(action.column) + ": <" + action.command +
                 "> has no device in DOSBox";
        return {};
      case hosttools::ScriptAction::Kind::Dump:
      case hosttools::ScriptAction::Kind::Key:
        break;
    }
    std::vector<XKeyEvent> events = {{TriggerKeycode, true}, {TriggerKeycode, false}};
    if (action.kind == hosttools::ScriptAction::Kind::Key) {
      std::optional<std::vector<XKeyEvent>> keys = KeyEvents(action.codes);
      if (!keys) {
        *error = std::to_string(action.line) + ":" + std::to_string(action.column) + ": this key cannot be sent to DOSBox";
        return {};
      }
      events = *keys;
    }
    args.insert(args.end(), {"windowfocus", "--sync", window});
    for (const XKeyEvent& event : events) AddEvent(args, event);
    AddPause(args, intervalMs);
  }
  return args;
}

}  // namespace dosrun
