// The four moves of the highlight over the grid, each case of the move table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/monitor.h"
#include "tests/viewer/session.h"

namespace {

// Plays arrow keys over lists of different lengths and checks where the highlight ends up. A table
// row gives the number of files, the keys and the index expected; the parameterised test makes the
// files, plays the keys, takes a shot before <F0> and compares both the Viewer's selection and the
// colours on the screen. Index i stands in row 6 + i / 5 and column i % 5. The empty list has a
// test of its own, since there is no name to select.
struct MoveCase {
  const char* Name;
  int Count;
  const char* Keys;
  int Selected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MoveCase; failures then show the case's name instead of raw bytes.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.Name; }

// 13 names: rows 6 and 7 full, row 8 (the last) holds indices 10 to 12.
// 6 names: row 7 holds index 5 alone. 3 names: a single row.
const MoveCase MoveCases[] = {
    {"OneNameUp", 1, "<Up>", 0},
    {"OneNameDown", 1, "<Down>", 0},
    {"OneNameLeft", 1, "<Left>", 0},
    {"OneNameRight", 1, "<Right>", 0},
    {"SingleRowUpKeeps", 3, "<Right><Up>", 1},
    {"SingleRowDownKeeps", 3, "<Right><Down>", 1},
    {"SingleRowLeftWrapsToLast", 3, "<Left>", 2},
    {"SingleRowRightWrapsToFirst", 3, "<Right><Right><Right>", 0},
    {"UpFromInnerRow", 13, "<Down><Down><Up>", 5},
    {"UpFromFirstRowSameColumn", 13, "<Right><Up>", 11},
    {"UpFromFirstRowPastShortLastRow", 13, "<Right><Right><Right><Right><Up>", 12},
    {"UpFullLastRowKeepsColumn", 10, "<Left><Left><Left><Left><Left><Left><Up>", 9},
    {"UpEightyOneNames", 81, "<Up>", 75},
    {"DownInner", 13, "<Down>", 5},
    {"DownIntoShortLastRowSameColumn", 13, "<Right><Right><Down><Down>", 12},
    {"DownIntoShortLastRowFallsBack", 13, "<Right><Right><Right><Down><Down>", 12},
    {"DownFallsBackToLoneName", 6, "<Right><Down>", 5},
    {"DownFromLastRowWraps", 13, "<Right><Down><Down><Down>", 1},
    {"LeftInRow", 13, "<Right><Right><Left>", 1},
    {"LeftToEndOfRowAbove", 13, "<Down><Left>", 4},
    {"LeftFromFirstWrapsToLast", 13, "<Left>", 12},
    {"LeftEightyOneNamesShownOnly", 81, "<Left>", 79},
    {"RightInRow", 13, "<Right>", 1},
    {"RightToStartOfRowBelow", 13, "<Right><Right><Right><Right><Right>", 5},
    {"RightInLastRow", 13, "<Up><Right>", 11},
    {"RightFromLastWrapsToFirst", 13, "<Left><Right>", 0},
    {"RightFromLastOfEightyOne", 81, "<Left><Right>", 0},
    {"UpFromFirstRowToLoneName", 6, "<Right><Up>", 5},
};

class MoveTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveTest, SelectsAndHighlightsTheExpectedName) {
  const MoveCase& c = GetParam();
  Session s;
  for (int i = 0; i < c.Count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "M%03d.GIF", i);
    s.AddFile(name);
  }
  ASSERT_EQ(s.Run(std::string(c.Keys) + s.Shot("moved") + "<F0>"), 0);
  EXPECT_EQ(Viewer.SelectedIndex, c.Selected);
  // Index, row and column are stored separately and must agree: index 12 is row 8, column 2, as (8
  // - 6) * 5 + 2 = 12.
  EXPECT_EQ(Viewer.SelectedIndex, (Viewer.SelectedRow - 6) * 5 + Viewer.SelectedColumn);

  // Exactly the selected name carries the highlight.
  const ScreenShot shot = s.Screen("moved");
  ASSERT_EQ(shot.Width, 640);
  // With 81 files the last name has no cell on the screen, so the loop stops at 80.
  for (int i = 0; i < std::min(c.Count, 80); ++i) {
    const CellColors cell = shot.Cell(ColumnX[i % 5], 6 + i / 5);
    EXPECT_EQ(cell, (CellColors{7, uint8_t(i == c.Selected ? 2 : 1)})) << "name " << i;
  }
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, MoveTest, ::testing::ValuesIn(MoveCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(MoveTest, EmptyListRingsTheBellForEveryArrow) {
  Session s;
  ASSERT_EQ(s.Run("<Up><Down><Left><Right><F0>"), 0);
  // One ring for each of the four arrows.
  EXPECT_EQ(Monitor.BellCount, 4u);
  EXPECT_EQ(Viewer.SelectedIndex, 0);
}

}  // namespace
