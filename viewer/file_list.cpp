// The file list: the GIF names of the current directory, sorted, in a grid of five
// columns under the title and the directory line, with the highlighted selection.
#include <cstring>
#include <string>

#include "console/console.h"
#include "platform/dos.h"
#include "platform/textio.h"
#include "viewer/viewer.h"

namespace {

void StoreName(int16_t entry, const SearchRec& rec) {
  FileName& name = Viewer.FileNameTable[entry];
  size_t length = strnlen(rec.Name, sizeof rec.Name);
  if (length > sizeof name.Text) length = sizeof name.Text;
  name.Length = uint8_t(length);
  memcpy(name.Text, rec.Name, length);
}

// Byte by byte as unsigned values; on a common prefix the shorter name is the smaller.
bool NameGreater(const FileName& a, const FileName& b) {
  uint8_t common = a.Length < b.Length ? a.Length : b.Length;
  for (uint8_t k = 0; k < common; ++k) {
    uint8_t x = uint8_t(a.Text[k]), y = uint8_t(b.Text[k]);
    if (x != y) return x > y;
  }
  return a.Length > b.Length;
}

void SortNames(int16_t n) {
  bool exchanged;
  do {
    exchanged = false;
    for (int16_t j = 0; j <= n - 2; ++j) {
      FileName& first = Viewer.FileNameTable[j];
      FileName& second = Viewer.FileNameTable[j + 1];
      if (NameGreater(first, second)) {
        Viewer.SwapSlot = first;
        first = second;
        second = Viewer.SwapSlot;
        exchanged = true;
      }
    }
  } while (exchanged);
}

void WriteSelectedName() {
  MoveCursor(ColumnX[Viewer.SelectedColumn], uint8_t(Viewer.SelectedRow));
  Write(Viewer.FileNameTable[Viewer.SelectedIndex].str());
}

}  // namespace

void ScanDirectory() {
  Viewer.CurrentDirectory = ReadCurrentDir(0).substr(0, 80);
  SearchRec rec{};
  StartDirSearch("*.gif", 63, rec);
  if (DirSearchCode() != 0) {
    Viewer.FileCount = 0;
    return;
  }
  StoreName(0, rec);
  int16_t n = 1;
  for (;;) {
    ContinueDirSearch(rec);
    int code = DirSearchCode();
    if (code == 0) StoreName(n++, rec);
    // Any failure other than "no more files" ends the search too: DOS answers every
    // later continuation of a failed search with the same code, so asking on would hang.
    if (code != 0 || n == MaxFileNames) break;
  }
  if (n >= 2) SortNames(n);
  Viewer.FileCount = n;
}

void ShowTitle() {
  WriteLn(std::string(16, ' '), "PICTORA Version 2.1 - GIF Displayer for the Z100");
  WriteLn(std::string(21, ' '), "Interactive viewer for GIF87a pictures");
}

void DrawFileGrid() {
  SetBackground(1);
  SetForeground(7);
  ClearScreen();
  ShowTitle();
  MoveCursor(1, 4);
  Write("GIF files in directory ");
  SetForeground(6);
  Write(Viewer.CurrentDirectory);
  SetForeground(7);
  if (Viewer.FileCount == 0) {
    SetForeground(2);
    MoveCursor(1, 6);
    Write("No GIF files in directory.");
    SetForeground(7);
    return;
  }
  int16_t row = 6, column = 0, i = 0;
  while (i < Viewer.FileCount && row != 22) {
    MoveCursor(ColumnX[column], uint8_t(row));
    Viewer.LastColumn = column;
    Viewer.LastRow = row;
    Write(Viewer.FileNameTable[i].str());
    ++i;
    ++column;
    if (column == 5) {
      column = 0;
      ++row;
    }
  }
}

void HighlightSelection() {
  if (Viewer.FileCount == 0) return;
  SetBackground(2);
  WriteSelectedName();
  SetBackground(1);
}

void UnhighlightSelection() { WriteSelectedName(); }

namespace {

struct Selection {
  int16_t &r, &c, &s;  // SelectedRow, SelectedColumn, SelectedIndex
  int16_t lastRow, lastColumn;
};

// Every move: the bell on an empty list; otherwise the name loses its highlight, the step
// changes the selection, and the new name gets it.
void MoveSelection(void (*step)(Selection&)) {
  if (Viewer.FileCount == 0) {
    Beep();
    return;
  }
  UnhighlightSelection();
  Selection sel{Viewer.SelectedRow, Viewer.SelectedColumn, Viewer.SelectedIndex, Viewer.LastRow,
                Viewer.LastColumn};
  step(sel);
  HighlightSelection();
}

void StepUp(Selection& sel) {
  auto& [r, c, s, lastRow, lastColumn] = sel;
  if (r > 6) {
    r -= 1;
    s -= 5;
  } else if (c <= lastColumn) {
    r = lastRow;
    s += (lastRow - 6) * 5;
  } else {
    r = lastRow;
    s += (lastRow - 6) * 5 - (c - lastColumn);
    c = lastColumn;
  }
}

void StepDown(Selection& sel) {
  auto& [r, c, s, lastRow, lastColumn] = sel;
  if (r < lastRow - 1) {
    r += 1;
    s += 5;
  } else if (r == lastRow - 1 && c <= lastColumn) {
    r += 1;
    s += 5;
  } else if (r == lastRow - 1) {
    r += 1;
    s += 5 - (c - lastColumn);
    c = lastColumn;
  } else {
    r = 6;
    s -= (lastRow - 6) * 5;
  }
}

void StepLeft(Selection& sel) {
  auto& [r, c, s, lastRow, lastColumn] = sel;
  if (c > 0) {
    c -= 1;
    s -= 1;
  } else if (r > 6) {
    r -= 1;
    c = 4;
    s -= 1;
  } else {
    r = lastRow;
    c = lastColumn;
    s += (lastRow - 6) * 5 + lastColumn;
  }
}

void StepRight(Selection& sel) {
  auto& [r, c, s, lastRow, lastColumn] = sel;
  if (r < lastRow && c < 4) {
    c += 1;
    s += 1;
  } else if (r < lastRow) {
    r += 1;
    c = 0;
    s += 1;
  } else if (c < lastColumn) {
    c += 1;
    s += 1;
  } else {
    r = 6;
    c = 0;
    s = 0;
  }
}

}  // namespace

void MoveSelectionUp() { MoveSelection(StepUp); }
void MoveSelectionDown() { MoveSelection(StepDown); }
void MoveSelectionLeft() { MoveSelection(StepLeft); }
void MoveSelectionRight() { MoveSelection(StepRight); }

void RefreshFileList() {
  ScanDirectory();
  DrawFileGrid();
  DrawCommandBar();
  Viewer.SelectedIndex = 0;
  Viewer.SelectedRow = 6;
  Viewer.SelectedColumn = 0;
  HighlightSelection();
}
