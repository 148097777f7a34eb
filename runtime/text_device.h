// Calls into a text file's device and its buffer, shared by the text operations.
#pragma once

#include "port/runtime/text.h"

namespace rt {

// The device's buffer: its own pointer if it set one, else the record's buffer. A buffer
// size of 0, or one larger than the record's own buffer when that is used, is taken as the
// largest safe size, so no transfer ever runs past the buffer.
Byte* FileBuffer(TextRec& f);
Word FileBufferSize(const TextRec& f);

// A missing open or in-out function means the file was never bound to a device (102);
// missing flush and close functions have nothing to do.
Word CallOpen(TextRec& f);
Word CallInOut(TextRec& f);
Word CallFlush(TextRec& f);
Word CallClose(TextRec& f);

bool IoPending();
// A statement may transfer: no I/O result pending, and the file open in the mode it needs
// (otherwise wrongModeCode becomes the I/O result).
bool ReadyFor(TextRec& f, Word mode, Word wrongModeCode);

}  // namespace rt
