/*
 * Plays short key scripts on a fake machine and compares a single log string, so both the actions
 * and their order are checked. Script parses the text, PlayKeyScript drives the FakeMachine, and
 * presses, sleeps, dumps and commands each add a word to the log. The busy looks and the sleep
 * countdown must be set before playing.
 */
#include "virtualpc/host/key_player.h"

#include <gtest/gtest.h>

#include <string>

namespace pc {

using namespace hosttools;
namespace {

// Records what the player does, in order; the keyboard is busy for a set number of looks.
class FakeMachine : public KeyPlayerHost {
 public:
  void Press(Byte code) override { Log("p" + std::to_string(code)); }
  bool KeyboardReady() override {
    if (busyLooks > 0) {
      --busyLooks;
      return false;
    }
    return true;
  }
  bool Sleep(unsigned ms) override {
    Log("z" + std::to_string(ms));
    // From the default -1 the countdown moves away from zero, so sleeps go on reporting true. Set
    // to 2, the first sleep leaves 1 and the second returns false.
    return --sleepsBeforeStop != 0;
  }
  void Dump() override { Log("d"); }
  void Command(const std::string& name) override { Log("c:" + name); }

  int busyLooks = 0;
  int sleepsBeforeStop = -1;
  std::string log;

 private:
  void Log(const std::string& what) { log += (log.empty() ? "" : " ") + what; }
};

std::vector<ScriptAction> Script(const char* text) {
  ParsedKeyScript parsed = ParseKeyScript(text, [](std::string_view name) { return name == "paper-out"; });
  EXPECT_FALSE(parsed.error);
  return parsed.actions;
}

TEST(KeyPlayer, TypesEachKeyThenWaitsTheInterval) {
  FakeMachine machine;
  PlayKeyScript(Script("ab<wait 2s><dump><paper-out>"), 30, machine);
  // 'a' is make code 30 and its release 30 + 128 = 158; 'b' is 48 and 176.
  EXPECT_EQ(machine.log, "p30 p158 z30 p48 p176 z30 z2000 d c:paper-out");
}

TEST(KeyPlayer, HoldsAKeyWhileTheKeyboardIsBusy) {
  FakeMachine machine;
  machine.busyLooks = 3;
  PlayKeyScript(Script("a"), 5, machine);
  EXPECT_EQ(machine.log, "z2 z2 z2 p30 p158 z5");
}

TEST(KeyPlayer, StopsWhenTheProgramEnds) {
  // The second sleep is cut short by the machine's end: nothing after it may happen.
  FakeMachine machine;
  machine.sleepsBeforeStop = 2;
  PlayKeyScript(Script("a<wait 1s><dump>b"), 10, machine);
  EXPECT_EQ(machine.log, "p30 p158 z10 z1000");
}

TEST(KeyPlayer, StopsWhileWaitingForABusyKeyboard) {
  FakeMachine machine;
  // 1000 looks outlast the three sleeps, so the stop comes before 'a' is pressed.
  machine.busyLooks = 1000;
  machine.sleepsBeforeStop = 3;
  PlayKeyScript(Script("a<dump>"), 10, machine);
  EXPECT_EQ(machine.log, "z2 z2 z2");
}

}  // namespace
}  // namespace pc
