// The file list as the screen shows it (host/screen_text.h), from the character codes the
// monitor keeps: no capture code, so the web page has it too.
#include <string_view>
#include <vector>

#include "host/screen_text.h"  // IWYU pragma: associated
#include "platform/dos.h"
#include "platform/monitor.h"
#include "platform/video.h"

namespace {

// The list's layout: the folder on row 4 after its label, the grid on rows 6 to 21 at five
// columns (0-based here), names of up to 12 characters.
constexpr int FolderRow = 3;
constexpr std::string_view FolderLabel = "GIF files in directory ";
constexpr int FirstGridRow = 5, LastGridRow = 20;
constexpr int GridColumns[] = {1, 16, 31, 46, 61};
constexpr int NameLength = 12;
constexpr std::string_view EmptyListText = "No GIF files in directory.";
constexpr uint32_t ScreenColumns = 80;
constexpr int CommandRow = 24;
constexpr std::string_view CommandBarStart = "F0Quit";

// The screen's rows as the character codes the monitor keeps (one byte a cell, 0 read as a
// space), for finding cells.
std::vector<std::string> CodeRows() {
  std::vector<std::string> rows;
  const uint8_t* green = Video.Planes[EvenField][PlaneGreen];
  for (uint32_t row = 0; row < 25; ++row) {
    std::string text(ScreenColumns, ' ');
    for (uint32_t column = 0; column < ScreenColumns; ++column) {
      const uint8_t code = green[TextLineOffset(row, 0, column) + HiddenCharacterLine];
      if (code) text[column] = char(code);
    }
    rows.push_back(text);
  }
  return rows;
}

std::string TrimEnd(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The highlight is background 2 (red) under the name: every pixel of the cell is red or
// the white of the letters, so the red plane is full and the blue one is not.
bool Highlighted(int row, int column) {
  const uint8_t* blue = Video.Planes[EvenField][PlaneBlue];
  const uint8_t* red = Video.Planes[EvenField][PlaneRed];
  bool blueFull = true;
  for (uint32_t line = 0; line < ShownLinesPerRow; ++line) {
    const uint16_t at = TextLineOffset(uint32_t(row), line, uint32_t(column));
    if (red[at] != 0xFF) return false;
    blueFull = blueFull && blue[at] == 0xFF;
  }
  return !blueFull;
}

}  // namespace

ListScreen ReadListScreen() {
  ListScreen list;
  const std::vector<std::string> rows = CodeRows();
  if (rows.size() <= size_t(LastGridRow) || !rows[FolderRow].starts_with(FolderLabel)) return list;
  list.Shown = true;
  list.Folder = TrimEnd(rows[FolderRow].substr(FolderLabel.size()));
  list.Commands = rows[CommandRow].starts_with(CommandBarStart);
  // A folder that fills the row may go on past it: DOS's current directory is the whole of
  // what the row begins, as the list scanned it.
  if (rows[FolderRow].back() != ' ') {
    const std::string current = ReadCurrentDir(0);
    if (current.starts_with(list.Folder)) list.Folder = current;
  }
  // The grid fills in reading order: the names shown end at the first empty cell.
  bool ended = rows[FirstGridRow].starts_with(EmptyListText);
  for (int row = FirstGridRow; row <= LastGridRow && !ended; ++row) {
    for (int column : GridColumns) {
      if (rows[size_t(row)][size_t(column)] == ' ') {
        ended = true;
        break;
      }
      if (list.Name.empty() && Highlighted(row, column)) {
        const std::string cell = rows[size_t(row)].substr(size_t(column), NameLength);
        list.Name = cell.substr(0, cell.find(' '));
        list.Index = list.Count;
      }
      ++list.Count;
    }
  }
  return list;
}

bool HighlightedHostNames(const ListScreen& list, std::string& name, std::string& folder) {
  if (!list.Shown || list.Name.empty()) return false;
  const std::string path = list.Folder + (list.Folder.ends_with('\\') ? "" : "\\") + list.Name;
  return DosHostNames(path, name, folder);
}
