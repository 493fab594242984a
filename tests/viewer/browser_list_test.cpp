// The file list: the scan, the sorted grid, the title and the directory line, the colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/viewer/session.h"

namespace {

// Runs the whole program on folders of made files and checks the list screen it draws, as text
// rows and as cell colours. A test fills a Session and plays a key script in which Text or Shot
// marks the moment to record, with <F0> at the end so that the run returns 0. Rows and Screen then
// give back what was recorded under a name, while the Viewer globals are read after the run and so
// show its last state.
std::string NumberedName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "N%03d.GIF", i);
  return name;
}

std::vector<std::string> TableNames() {
  std::vector<std::string> names;
  for (int i = 0; i < Viewer.FileCount; ++i) names.push_back(Viewer.FileNameTable[i].str());
  return names;
}

class GridSizeTest : public ::testing::TestWithParam<int> {};

TEST_P(GridSizeTest, ShowsTheFirstEightySortedNamesFiveARow) {
  const int count = GetParam();
  Session s;
  // Made in descending order so that the directory's own order is not already sorted.
  for (int i = count - 1; i >= 0; --i) s.AddFile(NumberedName(i));
  ASSERT_EQ(s.Run(s.Text("list") + "<F0>"), 0);
  const auto rows = s.Rows("list");
  ASSERT_EQ(rows.size(), 25u);

  // The table holds at most 256 names: 300 files leave a count of 256, while 81 are all counted
  // though the last does not fit on the screen.
  EXPECT_EQ(Viewer.FileCount, std::min(count, 256));
  const auto names = TableNames();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  // Past the limit only order and distinctness are checked, not which 256 of the 300 names were
  // kept. Up to it, the zero-padded numbers sort as text just as they count, so name i stands at
  // index i.
  if (count <= 256) {
    for (int i = 0; i < count; ++i) EXPECT_EQ(names[size_t(i)], NumberedName(i));
  }

  if (count == 0) {
    EXPECT_EQ(TextAt(rows, 1, 6, 26), "No GIF files in directory.");
  }
  const int shown = std::min(count, 80);
  for (int i = 0; i < shown; ++i) {
    // TextAt counts columns and rows from 1. Index 7 is looked for at ColumnX[2] in row 7, its
    // eight characters followed by two blanks.
    EXPECT_EQ(TextAt(rows, ColumnX[i % 5], 6 + i / 5, 10), names[size_t(i)] + "  ") << "name " << i;
  }
  // Nothing after the last name shown: the rest of its row and the rows below are blank.
  if (shown > 0) {
    const int lastRow = 6 + (shown - 1) / 5, lastColumn = (shown - 1) % 5;
    const int after = ColumnX[lastColumn] + 8;
    EXPECT_EQ(rows[size_t(lastRow - 1)].find_first_not_of(' ', size_t(after - 1)),
              std::string::npos);
    EXPECT_EQ(Viewer.LastRow, lastRow);
    EXPECT_EQ(Viewer.LastColumn, lastColumn);
  }
  // With no names the message stands in row 6, so the blank part begins at 7; with 80 names it
  // begins at 7 + 79 / 5 = 22. Row 25 is left out because the command bar is there.
  for (int row = (shown > 0 ? 7 + (shown - 1) / 5 : 7); row <= 24; ++row)
    EXPECT_EQ(rows[size_t(row - 1)].find_first_not_of(' '), std::string::npos) << "row " << row;
}

INSTANTIATE_TEST_SUITE_P(Counts, GridSizeTest, ::testing::Values(0, 1, 2, 5, 6, 80, 81, 256, 300));

TEST(FileListTest, TitleDirectoryLineAndCommandBar) {
  Session s;
  s.AddFile("PICS/ONE.GIF");
  ASSERT_EQ(s.Run(s.Text("list") + "<F0>", "PICS"), 0);
  const auto rows = s.Rows("list");
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0].substr(0, 64),
            std::string(16, ' ') + "PICTORA Version 2.1 - GIF Displayer for the Z100");
  EXPECT_EQ(rows[1].find_first_not_of(' '), 21u);
  EXPECT_NE(rows[1].find("GIF87a"), std::string::npos);
  EXPECT_EQ(rows[3].substr(0, 32), "GIF files in directory C:\\PICS  ");
  EXPECT_EQ(TextAt(rows, 2, 6, 7), "ONE.GIF");
  EXPECT_EQ(TextAt(rows, 1, 25, 6), "F0Quit");
  EXPECT_EQ(TextAt(rows, 16, 25, 7), "F5ChDir");
  EXPECT_NE(rows[24].find("Select File"), std::string::npos);
  EXPECT_NE(rows[24].find("<CR>Display"), std::string::npos);
}

TEST(FileListTest, SortsByteWiseShorterFirstAndListsEveryKindOfMatch) {
  Session s;
  for (const char* name : {"_X.GIF", "B1.GIF", "AB.GIF", "B.GIF", "A.GIF", "9.GIF"})
    s.AddFile(name);
  s.AddFolder("DIR.GIF");    // a directory whose name matches is listed too,
  s.AddFile(".hidden.gif");  // and so is a hidden file
  s.AddFile("NOTE.TXT");
  s.AddFile("GIF.DOC");
  ASSERT_EQ(s.Run("<F0>"), 0);
  // The dot is a smaller byte than digits and letters, so A.GIF comes before AB.GIF and B.GIF
  // before B1.GIF; the underscore comes after the capitals.
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"9.GIF", "A.GIF", "AB.GIF", "B.GIF", "B1.GIF",
                                                    "DIR.GIF", "HIDDEN~1.GIF", "_X.GIF"}));
}

TEST(FileListTest, Colours) {
  Session s;
  s.AddFile("A.GIF");
  s.AddFile("B.GIF");
  ASSERT_EQ(s.Run(s.Shot("list") + "<F0>"), 0);
  const ScreenShot shot = s.Screen("list");
  ASSERT_EQ(shot.Width, 640);
  const CellColors list{7, 1}, highlight{7, 2}, directory{6, 1}, key{2, 7}, label{6, 0};
  EXPECT_EQ(shot.Cell(17, 1), list);       // title
  EXPECT_EQ(shot.Cell(1, 4), list);        // "GIF files in directory"
  EXPECT_EQ(shot.Cell(24, 4), directory);  // "C:\"
  EXPECT_EQ(shot.Cell(2, 6), highlight);   // the first name, selected
  EXPECT_EQ(shot.Cell(17, 6), list);       // the second name
  EXPECT_EQ(shot.Cell(80, 12).Background, 1);
  EXPECT_EQ(shot.Cell(1, 25), key);    // F0
  EXPECT_EQ(shot.Cell(3, 25), label);  // Quit
  EXPECT_EQ(shot.Cell(16, 25), key);   // F5
  for (int column = 32; column < 36; ++column) EXPECT_EQ(shot.Cell(column, 25), key);
  EXPECT_EQ(shot.Cell(36, 25), label);  // Select File
  EXPECT_EQ(shot.Cell(56, 25), key);    // <CR>
  EXPECT_EQ(shot.Cell(60, 25), label);  // Display
  EXPECT_EQ(shot.Cell(80, 25).Background, 0);
  // The arrows are four different pictures.
  auto cellPixels = [&](int column) {
    std::vector<uint8_t> pixels;
    // A cell is 8 pixels wide and 9 high: row 25 covers y 216 to 224, and column 32 covers x 248
    // to 255.
    for (int y = 216; y < 225; ++y)
      for (int x = (column - 1) * 8; x < column * 8; ++x) pixels.push_back(shot.Pixel(x, y));
    return pixels;
  };
  for (int a = 32; a < 36; ++a)
    for (int b = a + 1; b < 36; ++b) EXPECT_NE(cellPixels(a), cellPixels(b));
}

TEST(FileListTest, EmptyListMessageInRed) {
  Session s;
  ASSERT_EQ(s.Run(s.Shot("list") + "<F0>"), 0);
  const ScreenShot shot = s.Screen("list");
  ASSERT_EQ(shot.Width, 640);
  EXPECT_EQ(shot.Cell(1, 6), (CellColors{2, 1}));
}

}  // namespace
