// Text files on a recording test device: when the text operations call the device and what
// they do with its results.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "port/runtime/text.h"

namespace {

using rt::TextRec;
using rt::Word;

// One device for every test; each field says what the next call does or records it.
struct Device {
  std::vector<std::string> calls;  // "open", "io:<bytes>", "flush:<bytes>", "close"
  std::string written;             // bytes the device has taken
  std::string input;               // bytes still to hand out, bufferSize at a time
  Word openResult = 0, inOutResult = 0, closeResult = 0;
};
Device device;

std::string Pending(TextRec& f) { return std::string(reinterpret_cast<char*>(f.bufferPtr), f.bufferPos); }

// A failing transfer returns before bufferPos is reset, so the bytes stay pending for a later
// attempt; only success empties the buffer.
Word TakeBuffer(TextRec& f) {
  if (device.inOutResult) return device.inOutResult;
  device.written += Pending(f);
  f.bufferPos = 0;
  return 0;
}

Word DeviceOut(TextRec& f) {
  device.calls.push_back("io:" + Pending(f));
  return TakeBuffer(f);
}

Word DeviceFlush(TextRec& f) {
  // In input mode bufferPos counts characters already read, not bytes owed to the device, so the
  // entry stays bare and the flush does nothing.
  device.calls.push_back("flush:" + (f.mode == rt::ModeOutput ? Pending(f) : ""));
  if (f.mode != rt::ModeOutput || f.bufferPos == 0) return 0;
  return TakeBuffer(f);
}

Word DeviceIn(TextRec& f) {
  device.calls.push_back("in");
  // Both positions go to 0 before the result is checked, so a failing read leaves an empty buffer.
  // With no input left, bufferEnd stays 0 and the result is 0, which is how the device signals the
  // end.
  f.bufferPos = 0;
  f.bufferEnd = 0;
  if (device.inOutResult) return device.inOutResult;
  std::size_t n = std::min<std::size_t>(f.bufferSize, device.input.size());
  device.input.copy(reinterpret_cast<char*>(f.bufferPtr), n);
  device.input.erase(0, n);
  f.bufferEnd = Word(n);
  return 0;
}

Word DeviceOpen(TextRec& f) {
  device.calls.push_back("open");
  // ModeInOut has to be settled before the next line picks the transfer function by mode.
  if (f.mode == rt::ModeInOut) f.mode = rt::ModeOutput;
  f.inOutFunction = f.mode == rt::ModeInput ? DeviceIn : DeviceOut;
  return device.openResult;
}

Word DeviceClose(TextRec&) {
  device.calls.push_back("close");
  return device.closeResult;
}

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = Device{};
    // The I/O result outlives a test: PendingErrorWritesNothingAndSkipsTheFlush, for one, ends
    // with its code untaken, and a leftover code would stop the next test's writes.
    rt::TakeIoResult();
    Bind(f, 128);
  }
  static void Bind(TextRec& file, Word bufferSize) {
    // The reset comes first because it wipes the fields set below. bufferPtr points at the
    // record's own buffer, so a copy of a bound record would still use the original's. A small
    // bufferSize forces a transfer after a few characters.
    file = TextRec{};
    file.bufferSize = bufferSize;
    file.bufferPtr = file.buffer;
    file.openFunction = DeviceOpen;
    file.flushFunction = DeviceFlush;
    file.closeFunction = DeviceClose;
  }
  using Calls = std::vector<std::string>;
  TextRec f;
};

// --- Opening and closing ------------------------------------------------------------

TEST_F(TextTest, OpeningAnOpenFileClosesItFirst) {
  rt::RewriteText(f);
  // WriteItem only fills the buffer, with no flush at the end, so "ab" is still pending when
  // ResetText arrives and the implied close has to hand it over.
  rt::WriteItem(f, "ab");
  rt::ResetText(f);
  EXPECT_EQ(device.calls, (Calls{"open", "io:ab", "close", "open"}));
  EXPECT_EQ(f.mode, rt::ModeInput);
  EXPECT_EQ(f.bufferPos, 0);
  EXPECT_EQ(f.bufferEnd, 0);
  EXPECT_EQ(rt::TakeIoResult(), 0);
}

TEST_F(TextTest, OpeningAFileInNoKnownModeIs102AndOpensNothing) {
  f.mode = 0x1234;
  rt::RewriteText(f);
  EXPECT_EQ(rt::TakeIoResult(), rt::IoNotAssigned);
  EXPECT_TRUE(device.calls.empty());
  EXPECT_EQ(f.mode, 0x1234);
}

TEST_F(TextTest, FailedOpenStoresItsCodeAndLeavesTheFileClosed) {
  device.openResult = rt::IoAccessDenied;
  rt::ResetText(f);
  EXPECT_EQ(f.mode, rt::ModeClosed);
  EXPECT_EQ(rt::TakeIoResult(), rt::IoAccessDenied);
}

TEST_F(TextTest, FileWithoutADeviceCannotBeOpened) {
  TextRec unbound;
  rt::RewriteText(unbound);
  EXPECT_EQ(rt::TakeIoResult(), rt::IoNotAssigned);
  EXPECT_EQ(unbound.mode, rt::ModeClosed);
}

TEST_F(TextTest, AppendingOpensInOutModeForTheDeviceToDecide) {
  rt::AppendText(f);
  EXPECT_EQ(f.mode, rt::ModeOutput);  // this device writes when appending
  rt::Write(f, "x");
  EXPECT_EQ(device.written, "x");
}

TEST_F(TextTest, ClosingOutputWritesTheRestThenClosesEvenIfThatFailed) {
  rt::RewriteText(f);
  rt::WriteItem(f, "tail");
  // Set after the open and WriteItem, so the transfer inside CloseText is the one that fails.
  // closeResult stays 0, so the code taken at the end can only come from that transfer.
  device.inOutResult = rt::IoDiskWrite;
  rt::CloseText(f);
  EXPECT_EQ(device.calls, (Calls{"open", "io:tail", "close"}));
  EXPECT_EQ(f.mode, rt::ModeClosed);
  EXPECT_EQ(rt::TakeIoResult(), rt::IoDiskWrite);
}

TEST_F(TextTest, ClosingInputOnlyClosesTheDevice) {
  rt::ResetText(f);
  rt::CloseText(f);
  EXPECT_EQ(device.calls, (Calls{"open", "close"}));
  EXPECT_EQ(f.mode, rt::ModeClosed);
}

TEST_F(TextTest, ClosingAFileThatIsNotOpenIs103) {
  rt::CloseText(f);
  EXPECT_EQ(rt::TakeIoResult(), rt::IoNotOpen);
  EXPECT_TRUE(device.calls.empty());
}

// --- The I/O result -----------------------------------------------------------------

TEST_F(TextTest, IoResultKeepsTheFirstCodeUntilTaken) {
  rt::SetIoResult(rt::IoNotInput);
  rt::SetIoResult(rt::IoNotOutput);
  EXPECT_EQ(rt::TakeIoResult(), rt::IoNotInput);
  EXPECT_EQ(rt::TakeIoResult(), 0);
}

TEST_F(TextTest, WrongModeIs104ForReadingAnd105ForWriting) {
  rt::RewriteText(f);
  EXPECT_EQ(rt::ReadChar(f), 26);
  EXPECT_EQ(rt::TakeIoResult(), rt::IoNotInput);
  rt::ResetText(f);
  rt::Write(f, "x");
  EXPECT_EQ(rt::TakeIoResult(), rt::IoNotOutput);
  rt::CloseText(f);
  // On a closed file Write gives 105 as well, not the 103 that CloseText gives.
  rt::Write(f, "x");
  EXPECT_EQ(rt::TakeIoResult(), rt::IoNotOutput);
}

// --- Writing ------------------------------------------------------------------------

TEST_F(TextTest, EachStatementEndsWithTheFlushThatHandsOverItsBytes) {
  rt::RewriteText(f);
  rt::Write(f, "0123456789");
  EXPECT_EQ(device.written, "0123456789");
  EXPECT_EQ(device.calls, (Calls{"open", "flush:0123456789"}));
}

TEST_F(TextTest, FullBufferGoesToTheDeviceAndTheRestAtTheStatementsEnd) {
  rt::RewriteText(f);
  std::string line(200, 'q');
  // 200 characters and CR LF make 202 bytes: 128 fill the buffer and go through inOutFunction, and
  // the other 74, 72 letters and the line end, leave with the flush.
  rt::WriteLn(f, line.c_str());
  ASSERT_EQ(device.calls.size(), 3u);
  EXPECT_EQ(device.calls[1], "io:" + std::string(128, 'q'));
  EXPECT_EQ(device.calls[2], "flush:" + std::string(72, 'q') + "\r\n");
}

TEST_F(TextTest, AfterAFailedTransferTheStatementWritesNothingMore) {
  Bind(f, 4);
  rt::RewriteText(f);
  device.inOutResult = rt::IoDiskWrite;
  // The first four letters fill the buffer and their transfer fails. From then on the pending code
  // stops the rest of the string, the 'z' and the closing flush.
  rt::Write(f, "abcdefgh", 'z');
  EXPECT_EQ(device.calls, (Calls{"open", "io:abcd"})) << "no second transfer, no flush";
  EXPECT_EQ(Pending(f), "abcd") << "the failed bytes stay";
  EXPECT_EQ(rt::TakeIoResult(), rt::IoDiskWrite);

  // Once the result is taken, the full buffer is offered again before anything is added.
  device.inOutResult = 0;
  // "abcd" still fills all 4 places, so it has to leave before "ef" can be stored; adding first
  // would run past bufferSize.
  rt::Write(f, "ef");
  EXPECT_EQ(device.written, "abcdef");
  EXPECT_EQ(rt::TakeIoResult(), 0);
}

TEST_F(TextTest, PendingErrorWritesNothingAndSkipsTheFlush) {
  rt::RewriteText(f);
  rt::SetIoResult(rt::IoDiskRead);
  rt::WriteLn(f, "lost");
  EXPECT_EQ(device.calls, (Calls{"open"}));
  EXPECT_EQ(f.bufferPos, 0);
}

TEST_F(TextTest, ExplicitFlushHandsTheBufferToTheInOutFunction) {
  rt::RewriteText(f);
  rt::WriteItem(f, "part");
  // The explicit flush logs "io:", while the end of a Write statement logs "flush:"; the two go
  // through different functions of the record.
  rt::FlushText(f);
  EXPECT_EQ(device.calls, (Calls{"open", "io:part"}));
  rt::ResetText(f);
  rt::FlushText(f);
  EXPECT_EQ(rt::TakeIoResult(), rt::IoNotOutput);
}

struct FieldCase {
  std::int32_t value;
  int width;
  const char* text;
};

TEST_F(TextTest, IntegersAreRightAlignedAndNeverCut) {
  // The lowest value is spelled as a subtraction because 2147483648 does not fit a 32-bit int, so
  // its negation would not be an int constant.
  const FieldCase cases[] = {
      {42, 5, "   42"}, {-42, 5, "  -42"}, {12345, 3, "12345"}, {0, 0, "0"},
      {7, -3, "7"},     {-2147483647 - 1, 0, "-2147483648"},     {2147483647, 12, "  2147483647"},
      {5, 40, "                                       5"},
  };
  rt::RewriteText(f);
  for (const FieldCase& c : cases) {
    device.written.clear();
    rt::Write(f, rt::Width(c.value, c.width));
    EXPECT_EQ(device.written, c.text) << c.value << ":" << c.width;
  }
}

TEST_F(TextTest, ItemsOfEveryKindInOneStatement) {
  rt::RewriteText(f);
  rt::WriteLn(f, "n=", 12, ' ', -3L, ' ', 4000000000u, ' ', true, '/', false, rt::PString("!"));
  EXPECT_EQ(device.written, "n=12 -3 4000000000 TRUE/FALSE!\r\n");
}

// --- Reading ------------------------------------------------------------------------

TEST_F(TextTest, ReadingRefillsFromTheDeviceAndGives26AtTheEnd) {
  Bind(f, 2);
  device.input = "abc";
  rt::ResetText(f);
  std::string got;
  for (char c; (c = rt::ReadChar(f)) != 26;) got += c;
  EXPECT_EQ(got, "abc");
  EXPECT_EQ(rt::TakeIoResult(), 0) << "an empty device is the end, not an error";
  // Each ReadChar is a statement with its own flush, but only an empty buffer asks the device:
  // "ab" serves two reads, "c" one, and the fourth read gets nothing and returns 26.
  EXPECT_EQ(device.calls, (Calls{"open", "in", "flush:", "flush:", "in", "flush:", "in", "flush:"}));
}

TEST_F(TextTest, DeviceErrorOnReadGives26AndTheCode) {
  rt::ResetText(f);
  device.inOutResult = rt::IoDiskRead;
  EXPECT_EQ(rt::ReadChar(f), 26);
  EXPECT_EQ(rt::TakeIoResult(), rt::IoDiskRead);
}

TEST_F(TextTest, PendingErrorReads26WithoutAskingTheDevice) {
  device.input = "x";
  rt::ResetText(f);
  rt::SetIoResult(rt::IoDiskWrite);
  EXPECT_EQ(rt::ReadChar(f), 26);
  EXPECT_EQ(device.calls, (Calls{"open"}));
}

TEST_F(TextTest, ReadLineTakesEveryKindOfLineEnd) {
  Bind(f, 3);  // "one\r" | "\n" splits a line end across two transfers
  // In transfers of 3 bytes the lone CR after "three" is the last byte of the fifth, so whether an
  // LF belongs to it shows only once "fou" has arrived, and that f must not be lost.
  device.input = std::string("one\r\ntwo\nthree\rfour");
  rt::ResetText(f);
  rt::PString line;
  // "four" ends with the input instead of a line end, and the read after it gives an empty line;
  // neither sets a code.
  const char* expected[] = {"one", "two", "three", "four", ""};
  for (const char* text : expected) {
    rt::ReadLine(f, line);
    EXPECT_EQ(line.view(), text);
  }
  EXPECT_EQ(rt::TakeIoResult(), 0);
}

TEST_F(TextTest, LongLineKeeps255AndDropsTheRest) {
  // The 45 characters beyond 255 have to be read and thrown away together with CR LF, or the
  // second ReadLine would return them instead of "next".
  device.input = std::string(300, 'w') + "\r\nnext\r\n";
  rt::ResetText(f);
  rt::PString line;
  rt::ReadLine(f, line);
  EXPECT_EQ(line.length, 255);
  rt::ReadLine(f, line);
  EXPECT_EQ(line.view(), "next");
}

TEST_F(TextTest, ReadLnSkipsOneLine) {
  device.input = "skip me\r\nkeep\r\n";
  rt::ResetText(f);
  rt::ReadLn(f);
  rt::PString line;
  rt::ReadLine(f, line);
  EXPECT_EQ(line.view(), "keep");
}

TEST_F(TextTest, ReadLineOnAnOutputFileIs104AndEmpty) {
  rt::RewriteText(f);
  rt::PString line("stale");
  rt::ReadLine(f, line);
  EXPECT_EQ(line.length, 0);
  EXPECT_EQ(rt::TakeIoResult(), rt::IoNotInput);
}

}  // namespace
