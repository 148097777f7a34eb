// The console on a booted machine: output in the window, scrolling, colours, cursor, keys
// through interrupt 16h, and standard input's line editing.
#include "port/runtime/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "port/machine/cpu.h"
#include "virtualpc/devices/lowmem.h"
#include "virtualpc/devices/speaker.h"
#include "port/runtime/text.h"
#include "program_fixture.h"

namespace {

using runtime_test::AttributeAt;
using runtime_test::RowStart;
using runtime_test::RunMain;
using runtime_test::ScreenRow;

// Runs main blocks on a headless machine and checks the screen cells, cursor, key bytes and
// speaker state they leave. The main blocks are lambdas without captures, so values read during a
// run reach the checks through namespace-scope variables. Window and cursor calls count columns
// and rows from 1, while the screen helpers count from 0. The key tests point interrupt 16h at a
// scripted handler, which TypeKeys loads inside the main block before the first read.
TEST(Console, OutputWrapsAtTheWindowEdgeAndScrollsOnlyTheWindow) {
  RunMain([] {
    rt::PrintLn("outside");  // row 1, left of the window
    rt::SetWindow(11, 3, 15, 4);
    rt::Print("abcdefgh");  // wraps after five columns
    rt::PrintLn("");
    rt::Print("xyz");       // bottom row: the line end above scrolled the window
  });
  EXPECT_EQ(RowStart(0, 7), "outside");
  // The window spans columns 11 to 15 and rows 3 to 4, hence offset 10 and rows 2 and 3 here.
  // "abcde" has scrolled off its top and "fgh" has moved up one row.
  EXPECT_EQ(ScreenRow(2).substr(10, 5), "fgh  ");
  EXPECT_EQ(ScreenRow(3).substr(10, 5), "xyz  ");
  EXPECT_EQ(ScreenRow(2).substr(0, 10), std::string(10, ' ')) << "cells beside the window untouched";
}

TEST(Console, LineEndOnTheBottomRowScrollsTheWholeScreenUp) {
  RunMain([] {
    for (int i = 1; i <= 25; ++i) rt::PrintLn("line ", i);  // the 25th line end scrolls
    rt::Print("last");
  });
  EXPECT_EQ(RowStart(0, 7), "line 2 ");
  EXPECT_EQ(RowStart(23, 7), "line 25");
  EXPECT_EQ(RowStart(24, 5), "last ");
}

std::uint64_t bellsBefore = 0;
int columnAfterBackspace = 0;

TEST(Console, ControlCharactersActOnTheScreen) {
  RunMain([] {
    bellsBefore = pc::BellsRung();
    rt::Print("abc\rX");   // carriage return: back to the left edge
    // The X left the cursor in column 2: the first backspace reaches column 1, the second has
    // nowhere to go, and Y replaces the X.
    rt::Print("\b\bY");    // backspace stops at the left edge
    columnAfterBackspace = rt::CursorColumn();
    rt::Print("\a");
  });
  EXPECT_EQ(RowStart(0, 3), "Ybc");
  EXPECT_EQ(columnAfterBackspace, 2);
  EXPECT_EQ(pc::BellsRung(), bellsBefore + 1);
  EXPECT_EQ(RowStart(0, 4), "Ybc ") << "the bell prints nothing";
}

int cursorColumn = 0, cursorRow = 0;
pc::Word biosCursor = 0;

TEST(Console, CursorIsRelativeToTheWindowAndKeptWhereTheBiosKeepsIt) {
  RunMain([] {
    rt::SetWindow(21, 6, 60, 20);
    rt::MoveCursor(3, 4);
    rt::MoveCursor(41, 1);  // outside the window: ignored
    rt::SetWindow(0, 1, 10, 10);  // impossible: ignored
    cursorColumn = rt::CursorColumn();
    cursorRow = rt::CursorRow();
    biosCursor = pc::LowWord(pc::BiosDataSegment, pc::BdaCursorPos);
  });
  EXPECT_EQ(cursorColumn, 3);
  EXPECT_EQ(cursorRow, 4);
  // The BIOS word is absolute and counts from 0, with the row in the high byte: row 8 and column
  // 22 give 0816h.
  EXPECT_EQ(biosCursor, pc::Word(((6 - 1 + 3) << 8) | (21 - 1 + 2)));
}

std::uint8_t attributes[3];

TEST(Console, ColoursAndClearingUseTheCurrentAttribute) {
  RunMain([] {
    rt::SetTextColour(rt::Yellow);
    rt::SetBackground(rt::LightBlue);  // low three bits: blue
    attributes[0] = rt::TextAttribute();
    rt::SetTextColour(rt::White + rt::Blink);
    attributes[1] = rt::TextAttribute();
    rt::SetTextAttribute(0x4E);
    rt::SetWindow(1, 2, 80, 3);
    rt::ClearWindow();
    rt::Print("ab");
    // Column 2 holds the b, and clearing starts at the cursor's own cell, so the b goes and the a
    // keeps 4Eh.
    rt::MoveCursor(2, 1);
    rt::SetTextAttribute(0x07);
    rt::ClearToLineEnd();
    attributes[2] = rt::TextAttribute();
  });
  EXPECT_EQ(attributes[0], 0x1E);
  EXPECT_EQ(attributes[1], 0x9F);
  EXPECT_EQ(AttributeAt(0, 1), 0x4E);
  EXPECT_EQ(AttributeAt(79, 2), 0x4E);
  EXPECT_EQ(AttributeAt(0, 3), 0x07) << "below the window";
  EXPECT_EQ(RowStart(1, 2), "a ");
  EXPECT_EQ(AttributeAt(1, 1), 0x07);
  EXPECT_EQ(AttributeAt(0, 1), 0x4E);
}

// --- Keys, through a stand-in for interrupt 16h -----------------------------------

const pc::Word* keyScript = nullptr;
std::size_t keysLeft = 0;

// Function 01h peeks: zero set means no key, otherwise the key word stays in the script. Function
// 00h takes the word and moves on; with the script empty it returns at once and leaves AX as it
// was.
void ScriptedKeyboard(pc::Registers& r) {
  if (r.AH() == 0x01) {
    r.SetZero(keysLeft == 0);
    if (keysLeft) r.ax = *keyScript;
  } else if (r.AH() == 0x00 && keysLeft) {
    r.ax = *keyScript++;
    --keysLeft;
  }
}

// Keeps the pointer, not a copy, so the array must outlive the reads; the tests use static arrays.
void TypeKeys(const pc::Word* keys, std::size_t count) {
  keyScript = keys;
  keysLeft = count;
  pc::SetVectorEntry(0x16, ScriptedKeyboard);
}

std::string keysRead;

TEST(Console, ExtendedKeyIsReadAsZeroThenItsScanCode) {
  RunMain([] {
    static const pc::Word keys[] = {0x1E61, 0x4800};  // 'a', Up
    TypeKeys(keys, 2);
    while (rt::KeyPressed()) keysRead += rt::ReadKey();
  });
  // KeyPressed has to stay true between the two reads of Up, or the loop would stop before 48h.
  // The explicit length keeps the zero byte in the expected string.
  EXPECT_EQ(keysRead, std::string("a\0\x48", 3));
}

std::string keysAroundBreak;

// Ctrl-Break's key word is 0000h: its second read is the scan code 0, not the next key.
TEST(Console, AKeyWithScanCodeZeroIsStillTwoReads) {
  RunMain([] {
    static const pc::Word keys[] = {0x0000, 0x1E61};  // Ctrl-Break, 'a'
    TypeKeys(keys, 2);
    while (rt::KeyPressed()) keysAroundBreak += rt::ReadKey();
  });
  EXPECT_EQ(keysAroundBreak, std::string("\0\0a", 3));
}

rt::PString lineRead;

TEST(Console, ReadLineEchoesEditsAndEndsTheLineOnEnter) {
  std::string transcript = ::testing::TempDir() + "runtime_console_transcript.txt";
  pc::MachineConfig config = runtime_test::TestMachine();
  config.transcript = transcript;
  rt::RunProgram(config, [] {
    // Left has a zero low byte and leaves the line alone, so c follows a.
    static const pc::Word keys[] = {0x1E61, 0x3062, 0x0E08, 0x4B00, 0x2E63, 0x1C0D};  // a b BS Left c Enter
    TypeKeys(keys, 6);
    rt::Print("? ");
    rt::ReadLine(rt::Input, lineRead);
    rt::Print("done");
  });
  EXPECT_EQ(lineRead.view(), "ac");
  EXPECT_EQ(RowStart(0, 5), "? ac ");
  EXPECT_EQ(RowStart(1, 4), "done");
  std::ifstream in(transcript);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "? ab\b \bc\ndone");
  std::remove(transcript.c_str());
}

// The start values differ from the expected ones, so a run that set nothing would fail.
unsigned soundOn = 0, soundOff = 1;

TEST(Console, SoundAndNoSoundDriveTheSpeaker) {
  RunMain([] {
    rt::Sound(440);
    soundOn = pc::SpeakerFrequency();
    rt::NoSound();
    soundOff = pc::SpeakerFrequency();
  });
  EXPECT_EQ(soundOn, 440u);
  EXPECT_EQ(soundOff, 0u);
}

}  // namespace
