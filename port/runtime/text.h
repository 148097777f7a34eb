// Run-time text files: the record, the device interface and the text operations.
//
// A text file is a record whose device functions (open, in-out, flush, close) do the
// transfers; the text operations buffer bytes and call them at fixed points. Standard
// input and output are text files on the console device. The I/O result is one value for
// the whole program, shared by all tasks: it keeps the first non-zero code until read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "port/runtime/pstring.h"

namespace rt {

using Word = std::uint16_t;
using Byte = std::uint8_t;

enum TextMode : Word {
  ModeClosed = 0xD7B0,
  ModeInput = 0xD7B1,
  ModeOutput = 0xD7B2,
  ModeInOut = 0xD7B3,
};

// I/O result codes.
enum IoCode : Word {
  IoOk = 0,
  IoAccessDenied = 5,
  IoDiskRead = 100,     // read past the end / nothing to read
  IoDiskWrite = 101,    // write failed
  IoNotAssigned = 102,  // file in no known mode
  IoNotOpen = 103,
  IoNotInput = 104,
  IoNotOutput = 105,
};

struct TextRec;
// A device function: returns 0 or the I/O result code to store.
using TextFunction = Word (*)(TextRec&);

inline constexpr std::size_t TextBufferSize = 128;
inline constexpr std::size_t TextNameSize = 80;
inline constexpr std::size_t TextUserDataSize = 16;

struct TextRec {
  Word mode = ModeClosed;
  Word bufferSize = TextBufferSize;
  Word bufferPos = 0;   // bytes written into the buffer (output) or consumed (input)
  Word bufferEnd = 0;   // bytes available in the buffer (input)
  Byte* bufferPtr = nullptr;
  TextFunction openFunction = nullptr;
  TextFunction inOutFunction = nullptr;
  TextFunction flushFunction = nullptr;
  TextFunction closeFunction = nullptr;
  alignas(std::max_align_t) Byte userData[TextUserDataSize] = {};
  char name[TextNameSize] = {};
  Byte buffer[TextBufferSize] = {};
};

// Binding and opening.
void AssignConsole(TextRec& f);  // bind f to the console device (standard input/output)
void ResetText(TextRec& f);      // open for input
void RewriteText(TextRec& f);    // open for output
void AppendText(TextRec& f);     // open for appending (in-out mode)
void CloseText(TextRec& f);
void FlushText(TextRec& f);      // explicit flush of an output file

// The I/O result: the first non-zero code since the last read; reading clears it.
Word TakeIoResult();
// Store a code (kept only if no other code is pending).
void SetIoResult(Word code);

// Reading.
char ReadChar(TextRec& f);            // one character; 26 (Ctrl-Z) at end or on error
void ReadLine(TextRec& f, PString& line);
void ReadLn(TextRec& f);              // skip to after the next line end

// An integer written right-aligned in a field (no blanks for width 0; a wider number in
// full): Write(f, Field(n, 5)).
struct Field {
  std::int32_t value;
  int width;
};
inline Field Width(std::int32_t value, int width) { return {value, width}; }

// Writing primitives; each stores bytes from the buffer position on and calls the in-out
// function whenever the buffer fills. A statement is finished by EndStatement, which
// calls the flush function unless an I/O error is pending.
void WriteItem(TextRec& f, std::string_view text);
void WriteItem(TextRec& f, const PString& text);
void WriteItem(TextRec& f, const char* text);
void WriteItem(TextRec& f, char c);
void WriteItem(TextRec& f, Field n);
void WriteItem(TextRec& f, std::int32_t n);
void WriteItem(TextRec& f, int n);
void WriteItem(TextRec& f, long n);
void WriteItem(TextRec& f, unsigned n);
void WriteItem(TextRec& f, bool b);  // TRUE or FALSE
void WriteLineEnd(TextRec& f);       // carriage return, line feed
void EndStatement(TextRec& f);

// One write statement: every item, then the flush.
template <typename... Items>
void Write(TextRec& f, const Items&... items) {
  (WriteItem(f, items), ...);
  EndStatement(f);
}
// One write-line statement: every item, the line end, then the flush.
template <typename... Items>
void WriteLn(TextRec& f, const Items&... items) {
  (WriteItem(f, items), ...);
  WriteLineEnd(f);
  EndStatement(f);
}

// Standard input and output, bound to the console at start-up.
extern TextRec Input;
extern TextRec Output;

template <typename... Items>
void Print(const Items&... items) { Write(Output, items...); }
template <typename... Items>
void PrintLn(const Items&... items) { WriteLn(Output, items...); }

}  // namespace rt
