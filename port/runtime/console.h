// The console unit: the text screen's window, cursor and colours, and the keyboard,
// speaker and delay. Standard output is shown in the current window at the cursor.
#pragma once

#include <cstdint>

namespace rt {

// Window in 1-based screen columns and rows; the whole screen is (1, 1, 80, 25).
void SetWindow(int left, int top, int right, int bottom);
void ClearWindow();                 // in the current colours; cursor to (1, 1)
void ClearToLineEnd();
void MoveCursor(int column, int row);  // relative to the window, 1-based
int CursorColumn();
int CursorRow();
void SetTextColour(int colour);     // 0..15 (+128 blink)
void SetBackground(int colour);     // keeps the low three bits
std::uint8_t TextAttribute();
void SetTextAttribute(std::uint8_t attribute);

// Keyboard, through interrupt 16h.
bool KeyPressed();
char ReadKey();  // an extended key is two reads: 0, then the scan code

// Speaker and time.
void Delay(unsigned milliseconds);
void Sound(unsigned hertz);
void NoSound();

// The Ctrl-Break check setting.
extern bool CheckBreak;

// Colour numbers.
enum Colour : int {
  Black, Blue, Green, Cyan, Red, Magenta, Brown, LightGray,
  DarkGray, LightBlue, LightGreen, LightCyan, LightRed, LightMagenta, Yellow, White,
  Blink = 128,
};

}  // namespace rt
