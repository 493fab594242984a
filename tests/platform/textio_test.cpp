/*
 * Tests buffered text streams, first against a recording driver and then against the DOS console
 * driver. AssignRecorder connects a stream to hooks that log each call in Driver.Calls, so a test
 * can check when the stream opens, fills, transfers, flushes and closes. Errors are left as a
 * pending code, which a test either collects with TakeIoCode or lets end a program started by
 * RunProgram.
 */
#include "platform/textio.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/monitor.h"
#include "platform/runtime.h"
#include "support/machine_fixture.h"

namespace {

// A driver that records every hook call with what the buffer held.
struct DriverLog {
  std::vector<std::string> Calls;
  uint16_t OpenResult;
  uint16_t TransferResult;
  std::vector<std::string> Lines;  // what the input transfer hands out, one per call
};
DriverLog Driver;

// For output, the first BufPos bytes of the buffer are the text still waiting to go out.
std::string Held(const TextStream& s) { return std::string(s.BufPtr, s.BufPos); }

uint16_t RecordOpen(TextStream&) {
  Driver.Calls.push_back("open");
  return Driver.OpenResult;
}
uint16_t RecordTransfer(TextStream& s) {
  if (s.Mode == StreamMode::Input) {
    Driver.Calls.push_back("fill");
    // Equal positions tell the reader that the buffer is empty. If no line is left they stay
    // equal, which is how this driver signals end of file.
    s.BufPos = 0;
    s.BufEnd = 0;
    if (!Driver.Lines.empty()) {
      const std::string line = Driver.Lines.front();
      Driver.Lines.erase(Driver.Lines.begin());
      // Copies without a terminator and without a length check, so a test line must fit in the
      // stream's buffer.
      line.copy(s.BufPtr, line.size());
      s.BufEnd = uint16_t(line.size());
    }
    return 0;
  }
  Driver.Calls.push_back("transfer:" + Held(s));
  // The buffer counts as emptied only once the position is back at 0, even when the transfer
  // reports a failure.
  s.BufPos = 0;
  return Driver.TransferResult;
}
uint16_t RecordFlush(TextStream& s) {
  Driver.Calls.push_back("flush:" + Held(s));
  s.BufPos = 0;
  return 0;
}
uint16_t RecordClose(TextStream&) {
  Driver.Calls.push_back("close");
  return 0;
}

void AssignRecorder(TextStream& s) {
  // Closed marks the stream as assigned but not open. Opening a zeroed stream that skipped this
  // step gives TextNotAssigned instead.
  s.Mode = StreamMode::Closed;
  s.BufSize = TextBufferSize;
  // The pointer leads into the stream object itself, so a copied stream would still point at the
  // buffer of the first one.
  s.BufPtr = s.Buffer;
  s.OpenHook = RecordOpen;
  s.TransferHook = RecordTransfer;
  s.FlushHook = RecordFlush;
  s.CloseHook = RecordClose;
}

class TextStreamTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // Value-initialising sets both results to 0, which means success, and empties the call and
    // line lists.
    Driver = DriverLog{};
    AssignRecorder(stream_);
    Monitor.RecordOutput = true;
    Monitor.Recorded.clear();
  }
  TextStream stream_{};
};

using Calls = std::vector<std::string>;

TEST_F(TextStreamTest, EveryWriteStatementEndsWithAFlush) {
  OpenOutput(stream_);
  WriteString(stream_, "ab");
  WriteInteger(stream_, -12);
  EndWrite(stream_);
  WriteLineEnd(stream_);
  EndWrite(stream_);
  // "ab" and -12 share one flush because the buffer goes out only at the end of the statement.
  EXPECT_EQ(Driver.Calls, (Calls{"open", "flush:ab-12", "flush:\r\n"}));
}

TEST_F(TextStreamTest, TheTransferRunsWhenTheBufferFills) {
  OpenOutput(stream_);
  const std::string text(130, 'x');
  WriteString(stream_, text);
  EndWrite(stream_);
  // Of 130 characters, the first 128 fill the buffer and are transferred at once. The last two
  // wait for the flush.
  EXPECT_EQ(Driver.Calls, (Calls{"open", "transfer:" + text.substr(0, 128), "flush:xx"}));
}

TEST_F(TextStreamTest, ReadingPastTheEndSeesEndOfFile) {
  Driver.Lines = {"hi"};
  OpenInput(stream_);
  EXPECT_EQ(ReadChar(stream_), 'h');
  EXPECT_EQ(ReadChar(stream_), 'i');
  EXPECT_EQ(ReadChar(stream_), EndOfFileChar);
  EXPECT_EQ(ReadChar(stream_), EndOfFileChar);
  // The first fill delivers "hi". Each read past the end asks the driver again, which gives the
  // other two fills, and end of file leaves no error code.
  EXPECT_EQ(Driver.Calls, (Calls{"open", "fill", "fill", "fill"}));
  EXPECT_EQ(TakeIoCode(), 0);
}

TEST_F(TextStreamTest, ReadLineTextTakesTheLineEndWithTheLine) {
  Driver.Lines = {"ab\r\ncd\r\n", "ef"};
  OpenInput(stream_);
  EXPECT_EQ(ReadLineText(stream_), "ab");
  EXPECT_EQ(ReadLineText(stream_), "cd");
  EXPECT_EQ(Driver.Calls, (Calls{"open", "fill"}));  // the line end asked for no more
  EXPECT_EQ(ReadLineText(stream_), "ef");
  EndRead(stream_);
  // Reading past "ef" to find its end caused another fill that reset the buffer, so the flush
  // finds nothing held.
  EXPECT_EQ(Driver.Calls.back(), "flush:");
}

TEST_F(TextStreamTest, OpeningAnOpenStreamClosesItFirst) {
  OpenOutput(stream_);
  WriteString(stream_, "abc");  // left in the buffer: the statement is not ended
  OpenAppend(stream_);
  // The unfinished text leaves through the transfer hook before the close, so reopening does not
  // lose it.
  EXPECT_EQ(Driver.Calls, (Calls{"open", "transfer:abc", "close", "open"}));
  EXPECT_EQ(stream_.Mode, StreamMode::Append);
  EXPECT_EQ(stream_.BufPos, 0);
  CloseStream(stream_);
  CloseStream(stream_);
  EXPECT_EQ(TakeIoCode(), TextNotOpen);
}

TEST_F(TextStreamTest, AFailingOpenLeavesTheStreamClosedAndItsCodePending) {
  Driver.OpenResult = 42;
  OpenOutput(stream_);  // returns: the open itself ends nothing
  EXPECT_EQ(stream_.Mode, StreamMode::Closed);
  EXPECT_EQ(TakeIoCode(), 42);
  TextStream never{};
  OpenInput(never);
  EXPECT_EQ(TakeIoCode(), TextNotAssigned);
}

// At namespace scope so that the entry lambda below can reach it without a capture.
TextStream Failing;

TEST_F(TextStreamTest, AFailedTransferSkipsTheRestAndEndsTheProgram) {
  Driver.TransferResult = 101;
  const int code = RunProgram([] {
    AssignRecorder(Failing);
    OpenOutput(Failing);
    WriteString(Failing, std::string(200, 'y'));
    EndWrite(Failing);
  });
  EXPECT_EQ(code, 101);
  // The failure after 128 characters drops the other 72. No flush is logged, because EndWrite ends
  // the program with the pending 101 instead.
  EXPECT_EQ(Driver.Calls, (Calls{"open", "transfer:" + std::string(128, 'y')}));
  EXPECT_EQ(Monitor.Recorded, "Runtime error 101.\r\n");
}

TEST_F(TextStreamTest, APendingErrorSkipsTheItemsAndEndsTheProgram) {
  EXPECT_EQ(RunProgram([] {
              SetIoCode(5);
              WriteLn("lost");
            }),
            5);
  EXPECT_EQ(Monitor.Recorded, "Runtime error 5.\r\n");
  // Writing to a closed stream, or to one open for input, is an error of its own.
  EXPECT_EQ(RunProgram([] {
              CloseStream(StandardOutput());
              Write("x");
            }),
            TextNotOpen);
  EXPECT_EQ(RunProgram([] {
              // The stream is already open for output here, so this closes and reopens it for
              // input, and the write then fails for a different reason than on a closed stream.
              OpenInput(StandardOutput());
              Write("x");
            }),
            TextNotOpenForOutput);
}

TEST_F(TextStreamTest, TheDosDriverWritesToTheMonitorAndReadsEchoedKeys) {
  TextStream& out = StandardOutput();
  AssignDosStream(out);
  OpenAppend(out);  // appending to the console is writing to it
  EXPECT_EQ(out.Mode, StreamMode::Output);
  WriteString(out, "\x1BY  hi");
  // Nothing has reached the monitor yet, because the text stays in the buffer until EndWrite.
  EXPECT_EQ(Monitor.Recorded, "");
  EndWrite(out);
  EXPECT_EQ(Monitor.Recorded, "\x1BY  hi");

  Monitor.Recorded.clear();
  for (char key : std::string_view("ab\bc\a\r")) KeyboardPush(uint8_t(key));
  TextStream& in = StandardInput();
  AssignDosStream(in);
  OpenInput(in);
  EXPECT_EQ(ReadLineText(in), "ac");
  // The backspace removes 'b' from the line and is echoed as back, space, back to wipe it from the
  // screen. The bell is neither stored nor echoed, and Enter is echoed as carriage return and line
  // feed.
  EXPECT_EQ(Monitor.Recorded, "ab\b \bc\r\n");
}

}  // namespace
