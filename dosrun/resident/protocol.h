// The automation protocol between the DOS runner (dosrun, on the host) and its resident
// part (RESIDENT.COM, in the emulator): the one place that defines it, compiled into both.
//
// The emulator gets two drives. C: holds the program and nothing else. The runner's drive
// (RunnerDrive) holds the resident part and receives every file the resident part writes.
// The emulator's start-up batch is:
//
//     Y:\RESIDENT.COM Y:\ DUMPS [LIVE]  (goes resident; exit code 1 if it cannot)
//     IF ERRORLEVEL 1 EXIT
//     PROGRAM.EXE ARGUMENTS             (from C:)
//     EXIT
//
// DUMPS is the number of <dump>s in the key script: the resident part takes DOS memory for
// that many screens (4000 bytes each) before the program starts, at most MaxScreens. LIVE
// asks for the live screen (LiveFile, below).
//
// The resident part hooks four interrupts (five with LIVE) and keeps them for the rest of
// the session:
//   21h  the first DOS execute (4B00h) after it went resident is the program's. It makes
//        that call to DOS itself, so that the program's end comes back to it, whatever DOS
//        call or DOS itself ended the program; every later execute (the program's own
//        children) goes to DOS untouched.
//   16h  the program's first keyboard read (functions 00h, 01h, 10h, 11h, 20h, 21h).
//   28h  DOS idle: a signal that found DOS busy is written here; with LIVE, the live screen
//        too.
//   08h  (LIVE) the timer: after the handler it found, once a BIOS tick, the live screen
//        when DOS is free.
//   09h  the trigger key (TriggerScanCode, the extra key of 102-key keyboards, which a US
//        keyboard lacks, so no program waits for it) is taken and never passed on: alone it
//        copies the text screen into the next free slot; with Ctrl held it is a PC BIOS's
//        Ctrl-Break (the break flag at 0040:0071, interrupt 1Bh, a 0000h key in the buffer).
//        Every other key goes on to the previous handler.
//
// Files, all on the runner's drive, in the order they appear:
//   RUN.TXT      (empty) the program is about to start: DOS is asked to execute it. The
//                runner's --timeout counts from here.
//   KEYS.TXT     (empty) the program has read the keyboard through 16h for the first time:
//                keys typed from now on reach a program that is there to take them. Written
//                at once when DOS is free, else at DOS's next idle call (28h).
//   SCREEN.1 ... one per trigger, FINAL.SCR the screen when the program has ended: 4000
//                bytes each, character and attribute of the 80 x 25 cells, row by row.
//   VECTORS.BIN  2048 bytes: the 256 interrupt vectors (offset, segment, little-endian) as
//                the program found them, then as it left them once DOS had ended it.
//   LIVE.SCR     (LIVE) the screen while the program runs, written again whenever it has
//                changed, at most once a BIOS tick (about 18 times a second) and only when
//                DOS is free (the timer finds InDOS 0, or DOS calls its idle interrupt);
//                every interrupt is masked at the interrupt controller while it is written,
//                so that the program never runs between the resident part's DOS calls.
//                LiveBytes: the frame number (a word), the cursor's row and column, its
//                start and end scan lines (start bit 5: hidden), the video mode, a zero
//                byte, the 4000 bytes of a screen file, the frame number again. A copy whose
//                two frame numbers differ was read while it was written.
//   EXIT.TXT     the report, written last (under ReportDraft, then renamed), so that its
//                presence means every other file is complete. Lines of "KEY VALUE":
//                  EXIT n       the exit code DOS reports for the program (21h 4Dh)
//                  END how      normal, break (DOS ended it on Ctrl-C), critical (on a
//                               critical error) or resident (it stayed in memory)
//                  MISSED n     triggers that found no free slot
//                  SCREENS OK   or FAILED when a screen file could not be written
//                or, when DOS could not start the program, the one line
//                  NOT-RUN e    the DOS error of the execute (2: no file, 8: no memory ...)
#pragma once

namespace dosrun::protocol {

inline constexpr char RunnerDriveLetter = 'Y';
inline constexpr char ResidentFile[] = "RESIDENT.COM";
inline constexpr char RunFile[] = "RUN.TXT";
inline constexpr char KeysFile[] = "KEYS.TXT";
inline constexpr char ScreenFilePrefix[] = "SCREEN.";  // SCREEN.1, SCREEN.2, ...
inline constexpr char FinalScreenFile[] = "FINAL.SCR";
inline constexpr char VectorsFile[] = "VECTORS.BIN";
inline constexpr char ReportFile[] = "EXIT.TXT";
inline constexpr char ReportDraft[] = "EXIT.TMP";
inline constexpr char LiveFile[] = "LIVE.SCR";
inline constexpr char LiveArgument[] = "LIVE";

inline constexpr unsigned ScreenBytes = 4000;
inline constexpr unsigned LiveHeaderBytes = 8;
inline constexpr unsigned LiveBytes = LiveHeaderBytes + ScreenBytes + 2;
inline constexpr unsigned VectorCount = 256;
inline constexpr unsigned VectorTableBytes = VectorCount * 4;
// 100 screens take 400 KB: more than a script sensibly asks for, less than DOS has.
inline constexpr unsigned MaxScreens = 100;
inline constexpr unsigned char TriggerScanCode = 0x56;

// The resident part's exit code when it could not go resident (bad arguments, no memory).
inline constexpr int ResidentFailed = 1;

}  // namespace dosrun::protocol
