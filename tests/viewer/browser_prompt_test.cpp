// F5: the directory prompt, its line input, and both outcomes of the change.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos.h"
#include "tests/viewer/session.h"

namespace {

// Opens the directory prompt with <F5>, types an answer and checks both outcomes of <Enter>. A
// successful change scans the folder and selects its first name; a failed one shows an error,
// waits for a key and keeps the list with its selection. In the scripts, the space after a
// recorded error is the key that ends this wait. An empty answer scans the current directory
// again, which some tests use to find out which drive and folder the program is really in.
const std::string Forty = "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ";

std::string DirectoryLine(const std::vector<std::string>& rows) {
  // The label "GIF files in directory " takes 23 columns, so the path starts at column 24 and may
  // run to column 80.
  const std::string line = TextAt(rows, 24, 4, 57);
  // On a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
  // empty string.
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

// One answer typed at the prompt. Start is a host path with forward slashes, while Directory is
// the DOS form expected on the screen, with the drive letter and short names.
struct AnswerCase {
  const char* Name;
  const char* Start;  // folder below drive C the program starts in
  const char* Answer;
  const char* Directory;  // the directory line afterwards
};

// Every way a user may name a folder: as the host calls it, as DOS does, relative, up.
const AnswerCase AnswerCases[] = {
    {"DosName", "", "PICS", "C:\\PICS"},
    {"LowerCase", "", "pics", "C:\\PICS"},
    {"Absolute", "PICS", "\\PICS\\SUB", "C:\\PICS\\SUB"},
    {"Relative", "", "PICS\\SUB", "C:\\PICS\\SUB"},
    {"Parent", "PICS/SUB", "..", "C:\\PICS"},
    {"DriveAndPath", "PICS", "C:\\", "C:\\"},
    {"DriveAlone", "PICS", "c:", "C:\\PICS"},
    {"Empty", "PICS", "", "C:\\PICS"},
    {"HostLongName", "", "Holiday Pictures", "C:\\HOLIDA~1"},
    {"DosAlias", "", "HOLIDA~1", "C:\\HOLIDA~1"},
};

class AnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, ChangesScansAndRedraws) {
  const AnswerCase& c = GetParam();
  Session s;
  s.AddFile("TOP.GIF");
  s.AddFile("PICS/P1.GIF");
  s.AddFile("PICS/P2.GIF");
  s.AddFile("PICS/SUB/S.GIF");
  s.AddFile("Holiday Pictures/H.GIF");
  // In PICS, which has two names, <Right> first moves the selection to 1, so the 0 expected below
  // proves that it was reset. That holds even for "c:" and the empty answer, which stay in the
  // same folder.
  ASSERT_EQ(
      s.Run("<Right><F5>" + std::string(c.Answer) + "<Enter>" + s.Text("after") + "<F0>", c.Start),
      0);
  const auto rows = s.Rows("after");
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(DirectoryLine(rows), c.Directory);
  EXPECT_EQ(Viewer.CurrentDirectory, c.Directory);
  EXPECT_EQ(Viewer.SelectedIndex, 0);  // a new scan starts at the first name
  // Row 23 would carry the error message, so a blank row means the change was accepted.
  EXPECT_EQ(TextAt(rows, 1, 23, 80), std::string(80, ' '));
  EXPECT_EQ(TextAt(rows, 1, 25, 6), "F0Quit");
}

INSTANTIATE_TEST_SUITE_P(Answers, AnswerTest, ::testing::ValuesIn(AnswerCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(PromptTest, FailedChangeReportsAndKeepsTheList) {
  Session s;
  s.AddFile("A.GIF");
  s.AddFile("B.GIF");
  // The name "after" serves a text and a shot alike: Rows reads the one and Screen the other.
  ASSERT_EQ(s.Run("<Right><F5>NOWHERE" + s.Shot("error") + "<Enter>" + s.Text("error") + " " +
                  s.Text("after") + s.Shot("after") + "<F0>"),
            0);
  const auto error = s.Rows("error");
  ASSERT_EQ(error.size(), 25u);
  EXPECT_EQ(TextAt(error, 1, 23, 40), "Error!  Cannot change to new directory. ");
  EXPECT_EQ(TextAt(error, 1, 24, 26), "Press anykey to continue. ");
  // The answer stays on the bottom row while the error waits; the command bar returns only after
  // the key.
  EXPECT_EQ(TextAt(error, 1, 25, 23), "Enter new dir: NOWHERE ");

  const auto after = s.Rows("after");
  ASSERT_EQ(after.size(), 25u);
  EXPECT_EQ(TextAt(after, 1, 23, 80), std::string(80, ' '));
  EXPECT_EQ(TextAt(after, 1, 24, 80), std::string(80, ' '));
  EXPECT_EQ(TextAt(after, 1, 25, 6), "F0Quit");
  EXPECT_EQ(DirectoryLine(after), "C:\\");
  // <Right> had selected B.GIF. A new scan would have put this back to 0.
  EXPECT_EQ(Viewer.SelectedIndex, 1);
  const ScreenShot shot = s.Screen("after");
  ASSERT_EQ(shot.Width, 640);
  EXPECT_EQ(shot.Cell(17, 6), (CellColors{7, 2}));  // still the second name
  EXPECT_EQ(shot.Cell(2, 6), (CellColors{7, 1}));
}

TEST(PromptTest, PromptColours) {
  Session s;
  // No folder X is made, so the change fails and the second shot catches the error.
  ASSERT_EQ(s.Run("<F5>X" + s.Shot("prompt") + "<Enter>" + s.Shot("error") + " <F0>"), 0);
  const ScreenShot prompt = s.Screen("prompt"), error = s.Screen("error");
  ASSERT_EQ(prompt.Width, 640);
  ASSERT_EQ(error.Width, 640);
  EXPECT_EQ(prompt.Cell(1, 25), (CellColors{6, 0}));   // "Enter new dir: "
  // The prompt text is 15 characters long, so the answer starts at column 16.
  EXPECT_EQ(prompt.Cell(16, 25), (CellColors{2, 0}));  // what is typed
  EXPECT_EQ(prompt.Cell(40, 25).Background, 0);
  EXPECT_EQ(error.Cell(1, 23), (CellColors{2, 1}));
  EXPECT_EQ(error.Cell(1, 24), (CellColors{2, 1}));
}

TEST(PromptTest, FortyCharactersAtMostAndBackspace) {
  Session s;
  s.AddFile(Forty + "/IN.GIF");
  // The 41st key is dropped, so the answer names the folder exactly.
  ASSERT_EQ(s.Run("<F5>" + Forty + "Z" + s.Text("full") + "<BS>" + s.Text("erased") + "J" +
                  "<Enter>" + s.Text("after") + "<F0>"),
            0);
  const auto full = s.Rows("full"), erased = s.Rows("erased"), after = s.Rows("after");
  ASSERT_EQ(full.size(), 25u);
  // 15 columns of prompt, 40 of answer and 25 blanks fill the 80 columns; a "Z" that got through
  // would show in the first blank.
  EXPECT_EQ(TextAt(full, 1, 25, 80), "Enter new dir: " + Forty + std::string(25, ' '));
  // After the backspace 39 letters are left, and the last cell is blank again. The "J" typed next
  // is the last letter of the folder's name, so <Enter> finds it.
  EXPECT_EQ(TextAt(erased, 16, 25, 41), Forty.substr(0, 39) + "  ");
  EXPECT_EQ(TextAt(after, 2, 6, 6), "IN.GIF");
  EXPECT_EQ(TextAt(after, 1, 23, 6), "      ");
}

TEST(PromptTest, BackspaceOnEmptyAnswerAndIgnoredKeys) {
  Session s;
  s.AddFile("PICS/P.GIF");
  // Escape, Tab and backspace at the start change nothing; the rest is "PICS".
  ASSERT_EQ(s.Run("<F5><BS><BS>P<Esc>I<Tab>C<0x01>S" + s.Text("typed") + "<Enter>" +
                  s.Text("after") + "<F0>"),
            0);
  EXPECT_EQ(TextAt(s.Rows("typed"), 1, 25, 20), "Enter new dir: PICS ");
  EXPECT_EQ(DirectoryLine(s.Rows("after")), "C:\\PICS");
}

TEST(PromptTest, ExtendedKeysTypeTheirSecondCode) {
  Session s;
  s.AddFile("HOP/X.GIF");
  // Each of the first six keys adds one character, which is why six backspaces empty the answer.
  // <Up>, <F0> and a plain P then spell HOP, the folder made above.
  ASSERT_EQ(s.Run("<F5><Up><F5><F0><Left><Right><Down>" + s.Text("typed") +
                  "<BS><BS><BS><BS><BS><BS><Up><F0>P<Enter>" + s.Text("after") + "<F0>"),
            0);
  EXPECT_EQ(TextAt(s.Rows("typed"), 1, 25, 22), "Enter new dir: H?OKMP ");
  EXPECT_EQ(DirectoryLine(s.Rows("after")), "C:\\HOP");
}

TEST(PromptTest, OtherDriveKeptAfterSuccess) {
  Session s;
  s.AddFile("C/ONC.GIF");
  s.AddFile("D/PICS/OND.GIF");
  MachineSetup setup;
  // Each drive letter is mapped to its own folder of the session, so C and D hold different files.
  setup.Drives = {{'C', s.Folder("C").string()}, {'D', s.Folder("D").string()}};
  ASSERT_EQ(
      s.Run("<F5>D:\\PICS<Enter>" + s.Text("after") + "<F5><Enter>" + s.Text("again") + "<F0>", "C",
            setup),
      0);
  EXPECT_EQ(DirectoryLine(s.Rows("after")), "D:\\PICS");
  EXPECT_EQ(TextAt(s.Rows("after"), 2, 6, 7), "OND.GIF");
  // The second, empty answer scans again and must still find drive D and its folder, not the drive
  // the program started on.
  EXPECT_EQ(DirectoryLine(s.Rows("again")), "D:\\PICS");
}

// A change that fails after selecting the answer's drive must not leave that drive
// selected: the list would show one drive's names while views look on the other.
TEST(PromptTest, FailedChangeOnOtherDriveKeepsTheDriveOfTheList) {
  Session s;
  s.AddFile("C/ONC.GIF");
  s.AddFile("D/OND.GIF");
  MachineSetup setup;
  setup.Drives = {{'C', s.Folder("C").string()}, {'D', s.Folder("D").string()}};
  // The error screen alone would not show which drive is selected. The empty answer scans whatever
  // drive is current, so a leftover D would list OND.GIF here.
  ASSERT_EQ(s.Run("<F5>D:\\NOWHERE<Enter>" + s.Text("error") + " <F5><Enter>" +
                      s.Text("rescanned") + "<F0>",
                  "C", setup),
            0);
  EXPECT_EQ(TextAt(s.Rows("error"), 1, 23, 6), "Error!");
  EXPECT_EQ(DirectoryLine(s.Rows("rescanned")), "C:\\");
  EXPECT_EQ(TextAt(s.Rows("rescanned"), 2, 6, 7), "ONC.GIF");
}

TEST(PromptTest, UnknownDriveFails) {
  Session s;
  s.AddFile("A.GIF");
  // The same check for a drive that does not exist: after the error, the empty answer must still
  // scan C.
  ASSERT_EQ(s.Run("<F5>Q:<Enter>" + s.Text("error") + " <F5><Enter>" + s.Text("after") + "<F0>"),
            0);
  EXPECT_EQ(TextAt(s.Rows("error"), 1, 23, 6), "Error!");
  EXPECT_EQ(DirectoryLine(s.Rows("after")), "C:\\");
}

}  // namespace
