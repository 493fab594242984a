/*
 * Types raw key bytes at the console's line editor and checks the line left in the buffer, the
 * text on the screen and the exact bytes sent to the monitor. Edit calls ConsoleLineEditor
 * directly, so no end-of-statement flush takes part; other tests read through ReadLineText and
 * ReadChar instead. Keys are queued before the edit and must finish it with Enter or Escape.
 */
#include <string>

#include "console_fixture.h"
#include "platform/keyboard.h"
#include "platform/textio.h"

namespace {

// Raw Z-100 key bytes of the editing keys.
const std::string Left = "\xA8", Right = "\xA7", Insert = "\xA3", Delete = "\xE3", F1 = "\x97";
const std::string Enter = "\r", Backspace = "\b", Escape = "\x1B";

class LineEditorTest : public ConsoleTest {
 protected:
  // The tests also call this themselves, to start a case with an empty screen, the cursor home and
  // nothing recorded.
  void SetUp() override {
    ConsoleTest::SetUp();
    InitConsole();
    ClearScreen();
    MoveCursor(1, 1);
    Sent();
  }

  // One edit of the standard input's buffer from the keys: the buffer's line.
  std::string Edit(const std::string& keys) {
    PushKeys(keys);
    TextStream& in = StandardInput();
    EXPECT_EQ(ConsoleLineEditor(in), 0);
    EXPECT_EQ(in.BufPos, 0);
    return std::string(in.BufPtr, in.BufEnd);
  }
};

TEST_F(LineEditorTest, EditingKeys) {
  struct Case {
    const char* name;
    std::string keys, line, screen;
    int cursor;  // 0-based column after the edit
  };
  // In the first case abc leaves the cursor at column 3, two Lefts bring it to 1, X goes in there
  // and the cursor ends at 2. The spaces after the screen text check that cells freed by a shorter
  // line were blanked.
  const Case cases[] = {
      {"insert inside", "abc" + Left + Left + "X" + Enter, "aXbc\r\n", "aXbc ", 2},
      {"overwrite inside", Insert + "abc" + Left + Left + "X" + Enter, "aXc\r\n", "aXc ", 2},
      {"delete", "abc" + Left + Delete + Enter, "ab\r\n", "ab  ", 2},
      {"delete at the end", "abc" + Delete + Enter, "abc\r\n", "abc ", 3},
      {"backspace inside", "abc" + Left + Backspace + Enter, "ac\r\n", "ac  ", 1},
      {"backspace at the end", "abc" + Backspace + Enter, "ab\r\n", "ab  ", 2},
      {"enter at the start", "abc" + Left + Left + Left + Enter, "abc\r\n", "abc ", 0},
      {"escape", "abc" + Escape, "\r\n", "abc ", 3},
      {"right stops at the end", "ab" + Left + Right + Right + "c" + Enter, "abc\r\n", "abc ", 3},
      {"insert twice is insert", Insert + Insert + "ab" + Left + "X" + Enter, "aXb\r\n", "aXb ", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EXPECT_EQ(Edit(c.keys), c.line);
    EXPECT_EQ(HiddenRowText(0).substr(0, c.screen.size()), c.screen);
    EXPECT_EQ(MonitorField(MonCursorColumn), c.cursor);
  }
}

TEST_F(LineEditorTest, RedrawsSaveAndRestoreTheCursor) {
  struct Case {
    std::string keys, bytes;
  };
  const std::string start = Esc + "x4";
  // Esc j saves the cursor and Esc k restores it, with the redrawn tail between them: after X goes
  // into abc, that is bc. A deletion inside the line adds two spaces to the tail to wipe what the
  // line no longer covers. Moves that are not possible, such as Right at the end, send nothing.
  const Case cases[] = {
      {"abc" + Left + Left + "X" + Enter,
       start + "abc" + Esc + "D" + Esc + "DX" + Esc + "jbc" + Esc + "k"},
      {"abc" + Left + Delete + Enter, start + "abc" + Esc + "D" + Esc + "j  " + Esc + "k"},
      {"abc" + Left + Backspace + Enter, start + "abc" + Esc + "D\b" + Esc + "jc  " + Esc + "k"},
      {"ab" + Backspace + Enter, start + "ab\b \b"},
      {Insert + Insert + Enter, start + Esc + "y4" + Esc + "x4"},
      {Insert + "ab" + Left + "X" + Enter, start + Esc + "y4" + "ab" + Esc + "DX"},
      {"abcd" + Left + Left + Left + Delete + Enter,
       start + "abcd" + Esc + "D" + Esc + "D" + Esc + "D" + Esc + "jcd  " + Esc + "k"},
      {"a" + Right + Left + Left + F1 + Enter, start + "a" + Esc + "D\a"},
      {"ab" + Escape, start + "ab"},
  };
  for (const Case& c : cases) {
    SetUp();
    Edit(c.keys);
    EXPECT_EQ(Sent(), c.bytes);
  }
}

TEST_F(LineEditorTest, RefusedKeysRingTheBellAndChangeNothing) {
  const uint32_t bells = Monitor.BellCount;
  // The bell rings for Backspace on an empty line, F1 and 0x01; the second Left, already at the
  // start, is silent.
  EXPECT_EQ(Edit(Backspace + "a" + Left + Left + F1 + "\x01" + Enter), "a\r\n");
  EXPECT_EQ(Monitor.BellCount, bells + 3);
}

TEST_F(LineEditorTest, LineStopsAtTheScreensRightEdge) {
  // Column 71 is 70 counted from 0, which leaves 80 - 70 = 10 characters; the eleventh x rings the
  // bell.
  MoveCursor(71, 1);
  const uint32_t bells = Monitor.BellCount;
  EXPECT_EQ(Edit(std::string(11, 'x') + Enter), std::string(10, 'x') + "\r\n");
  EXPECT_EQ(Console.LineLimit, 10);
  EXPECT_EQ(Monitor.BellCount, bells + 1);

  // Inserting into a full line is refused too; overwriting is not.
  SetUp();
  MoveCursor(79, 1);
  EXPECT_EQ(Edit("ab" + Left + "c" + Insert + "d" + Enter), "ad\r\n");

  SetUp();
  EXPECT_EQ(Edit(std::string(81, 'y') + Enter), std::string(80, 'y') + "\r\n");
}

// Started past the last column no character fits: only Enter, Escape and the editing keys.
TEST_F(LineEditorTest, LineStartedPastTheLastColumnTakesNoCharacters) {
  // 80 - 81 and 80 - 255 are negative, yet the limit must come out as 0 and not wrap round.
  for (uint8_t column : {uint8_t(80), uint8_t(81), uint8_t(255)}) {
    SetUp();
    SetMonitorField(MonCursorColumn, column);
    const uint32_t bells = Monitor.BellCount;
    EXPECT_EQ(Edit("ab" + Left + Enter), "\r\n") << int(column);
    EXPECT_EQ(Console.LineLimit, 0) << int(column);
    EXPECT_EQ(Monitor.BellCount, bells + 2) << int(column);
  }
}

TEST_F(LineEditorTest, ReadingTheWholeLineEndsItOnTheScreen) {
  TextStream& in = StandardInput();
  PushKeys("hello" + Enter);
  EXPECT_EQ(ReadLineText(in), "hello");
  EndRead(in);
  // The line end comes from the flush in EndRead, as the editor itself sends nothing for Enter.
  EXPECT_EQ(Sent(), Esc + "x4" + "hello\r\n");
  EXPECT_EQ(MonitorField(MonCursorRow), 1);

  PushKeys("hi" + Enter);
  EXPECT_EQ(ReadChar(in), 'h');
  EndRead(in);
  EXPECT_EQ(Sent(), Esc + "x4" + "hi") << "a line read in part gets no line end";
}

TEST_F(LineEditorTest, UserBreakWhileEditingEndsTheProgram) {
  KeyboardPush('a');
  KeyboardPushBreak();
  const int code = RunProgram([] {
    InitConsole();
    ReadLineText(StandardInput());
  });
  EXPECT_EQ(code, 35);
  EXPECT_NE(Sent().find("aUser-break, program aborted.\r\n"), std::string::npos);
}

}  // namespace
