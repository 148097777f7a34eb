// Text files: the I/O result, binding the device's calls, open, close and flush.
#include "runtime/text_device.h"

namespace rt {
namespace {

Word ioResult = IoOk;

Word CallOrDefault(TextFunction fn, TextRec& f, Word missing) { return fn ? fn(f) : missing; }

bool IsOpenMode(Word mode) { return mode == ModeInput || mode == ModeOutput || mode == ModeInOut; }

void OpenText(TextRec& f, TextMode mode) {
  // An open file is closed first, so output still in its buffer reaches the device before the
  // positions are cleared below. A mode that is neither open nor closed is refused without calling
  // the device.
  if (IsOpenMode(f.mode)) {
    CloseText(f);
  } else if (f.mode != ModeClosed) {
    SetIoResult(IoNotAssigned);
    return;
  }
  // Mode and empty buffer are set before the call because the open function receives the record; a
  // nonzero result puts the mode back to closed.
  f.mode = mode;
  f.bufferPos = 0;
  f.bufferEnd = 0;
  if (Word code = CallOpen(f)) {
    SetIoResult(code);
    f.mode = ModeClosed;
  }
}

}  // namespace

Word TakeIoResult() {
  Word code = ioResult;
  ioResult = IoOk;
  return code;
}

void SetIoResult(Word code) {
  // The first error stays until TakeIoResult clears it; later codes, including IoOk, cannot
  // replace it.
  if (ioResult == IoOk) ioResult = code;
}

bool IoPending() { return ioResult != IoOk; }

bool ReadyFor(TextRec& f, Word mode, Word wrongModeCode) {
  if (IoPending()) return false;
  if (f.mode != mode) {
    SetIoResult(wrongModeCode);
    return false;
  }
  return true;
}

Byte* FileBuffer(TextRec& f) { return f.bufferPtr ? f.bufferPtr : f.buffer; }

Word FileBufferSize(const TextRec& f) {
  bool ownBuffer = !f.bufferPtr || f.bufferPtr == f.buffer;
  if (f.bufferSize == 0 || (ownBuffer && f.bufferSize > TextBufferSize)) return Word(TextBufferSize);
  return f.bufferSize;
}

Word CallOpen(TextRec& f) { return CallOrDefault(f.openFunction, f, IoNotAssigned); }
Word CallInOut(TextRec& f) { return CallOrDefault(f.inOutFunction, f, IoNotAssigned); }
Word CallFlush(TextRec& f) { return CallOrDefault(f.flushFunction, f, IoOk); }
Word CallClose(TextRec& f) { return CallOrDefault(f.closeFunction, f, IoOk); }

void ResetText(TextRec& f) { OpenText(f, ModeInput); }
void RewriteText(TextRec& f) { OpenText(f, ModeOutput); }
// FlushText and the write statements accept ModeOutput alone, so a file its open function leaves
// in ModeInOut is refused with IoNotOutput.
void AppendText(TextRec& f) { OpenText(f, ModeInOut); }

// An output file's last bytes go out before the device closes, and the device closes even
// when they could not be written.
void CloseText(TextRec& f) {
  if (f.mode == ModeInput) {
    SetIoResult(CallClose(f));
  } else if (f.mode == ModeOutput || f.mode == ModeInOut) {
    // Both calls run whatever is pending, and if both fail the transfer's code is the one kept.
    SetIoResult(CallInOut(f));
    SetIoResult(CallClose(f));
  } else {
    SetIoResult(IoNotOpen);
    return;
  }
  f.mode = ModeClosed;
}

void FlushText(TextRec& f) {
  if (ReadyFor(f, ModeOutput, IoNotOutput)) SetIoResult(CallInOut(f));
}

void EndStatement(TextRec& f) {
  // After an error the device's flush is skipped.
  if (IoPending()) return;
  SetIoResult(CallFlush(f));
}

}  // namespace rt
