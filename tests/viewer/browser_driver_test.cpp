// The program from start to end: the main loop's keys, the ending and its exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "tests/support/machine_fixture.h"
#include "tests/viewer/session.h"

namespace {

bool ScreenIsOneColour(uint8_t colour) {
  for (int y = 0; y < 225; ++y)
    for (int x = 0; x < 640; ++x)
      if (PixelColor(x, y) != colour) return false;
  return true;
}

TEST(DriverTest, F0EndsAtOnceBackHomeInTheStartColours) {
  Session s;
  s.AddFile("PICS/A.GIF");
  MachineSetup setup;
  setup.StartForeground = 3;
  setup.StartBackground = 4;
  // Wander off first, so that the way home is a real change.
  EXPECT_EQ(s.Run("<F5>\\<Enter><F0>", "PICS", setup), 0);
  EXPECT_EQ(ReadCurrentDir(0), "C:\\PICS");
  EXPECT_TRUE(ScreenIsOneColour(4));
  EXPECT_EQ(Session::ScreenRows()[0].find_first_not_of(' '), std::string::npos);
}

// A start folder as deep as DOS's current directory may be ("\" and 63 characters): the
// way home works, and a change one step deeper is refused like any folder DOS cannot
// reach.
TEST(DriverTest, AHomeAtTheLimitOfDosIsReachedAgain) {
  Session s;
  const std::string home = "FOLDER10/FOLDER11/FOLDER12/FOLDER13/FOLDER14/FOLDER15/ABCDE.FGH";
  ASSERT_EQ(home.size(), 63u);
  s.AddFile(home + "/A.GIF");
  s.AddFolder(home + "/DEEPER");
  ASSERT_EQ(s.Run("<F5>DEEPER<Enter>" + s.Text("refused") + " <F5>\\<Enter><F0>", home), 0);
  EXPECT_EQ(s.Rows("refused").at(22).rfind("Error!  Cannot change to new directory.", 0), 0u);
  std::string dos = home;
  for (char& ch : dos) ch = ch == '/' ? '\\' : ch;
  EXPECT_EQ(ReadCurrentDir(0), "C:\\" + dos);  // back home: no message below
  EXPECT_EQ(Session::ScreenRows()[0].find_first_not_of(' '), std::string::npos);
}

// The session's home folder goes away while the list is shown.
void RemoveHomeThenPlay() {
  std::error_code ec;
  std::filesystem::remove_all(Dos.Drives['C'].HostRoot + "/HOME", ec);
  if (PlayUntilKey(Headless.Player)) return;
  // As the headless front-end does: breaks once the script is over, and not for ever.
  if (++Headless.BreaksDelivered > 8) EndProgram(35);
  KeyboardPushBreak();
}

void ViewerLosingItsHome() {
  Host.WaitInput = RemoveHomeThenPlay;
  ProgramEntry();
}

TEST(DriverTest, LostHomeIsReportedAndTheExitCodeStaysZero) {
  Session s;
  s.AddFile("HOME/A.GIF");
  EXPECT_EQ(s.Run("<F5>\\<Enter><F0>", "HOME", {}, ViewerLosingItsHome), 0);
  const auto rows = Session::ScreenRows();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0].substr(0, 41), "Could not change back to home directory! ");
  EXPECT_EQ(rows[1].find_first_not_of(' '), std::string::npos);
}

TEST(DriverTest, ExtendedKeyAtAnyKeyWaitLeavesItsSecondCodeToTheLoop) {
  Session s;
  s.AddFile("A.GIF");
  s.AddFile("B.GIF");
  // F0 answers the wait; its second code reaches the loop as "O" and does nothing.
  ASSERT_EQ(
      s.Run("<F5>NOWHERE<Enter><F0>" + s.Text("after") + "<Right>" + s.Text("moved") + "<F0>"), 0);
  const auto after = s.Rows("after");
  ASSERT_EQ(after.size(), 25u);
  EXPECT_EQ(TextAt(after, 1, 24, 80), std::string(80, ' '));
  EXPECT_EQ(TextAt(after, 1, 25, 6), "F0Quit");
  EXPECT_EQ(s.Rows("moved").size(), 25u);
  EXPECT_EQ(Viewer.SelectedIndex, 1);
}

TEST(DriverTest, OtherKeysDoNothing) {
  Session s;
  s.AddFile("A.GIF");
  s.AddFile("B.GIF");
  ASSERT_EQ(s.Run("<Right>" + s.Text("before") + "x <Esc><F1><Home><Del><Tab>" + s.Text("after") +
                  "<F0>"),
            0);
  EXPECT_EQ(s.Rows("after"), s.Rows("before"));
  EXPECT_EQ(Viewer.SelectedIndex, 1);
}

TEST(DriverTest, EnterViewsTheSelectionAndComesBackToIt) {
  Session s;
  s.AddFile("A.GIF", "not a picture");
  s.AddFile("B.GIF", "not a picture either");
  ASSERT_EQ(s.Run("<Right>" + s.Text("before") + "<Enter>" + s.Text("refused") + " " +
                  s.Text("after") + "<F0>"),
            0);
  EXPECT_NE(s.Rows("refused"), s.Rows("before"));
  EXPECT_EQ(s.Rows("after"), s.Rows("before"));
  EXPECT_EQ(Viewer.SelectedIndex, 1);
}

TEST(DriverTest, UserBreakEndsWithThirtyFive) {
  Session s;
  EXPECT_EQ(s.Run("<Ctrl-C>"), 35);
}

}  // namespace
