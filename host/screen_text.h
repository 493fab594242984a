// What the host reads off the machine's screen for its user, as a person looking at it
// would: the program's state stays the program's.
#pragma once

#include <string>

// The file list as the screen shows it, in DOS's names.
struct ListScreen {
  bool Shown = false;  // row 4 reads "GIF files in directory ..."
  std::string Folder;  // the folder of row 4 ("C:\PICS"), whole even where the row cuts it
  std::string Name;    // the name under the highlight, "" when none is highlighted
  int Index = -1;      // the highlighted name's place in the grid, in reading order
  int Count = 0;       // the names the grid shows
  // Row 25 reads the command bar: the list waits for its own keys. Not so while the
  // directory prompt (or its error) holds the bottom rows and takes keys as typing.
  bool Commands = false;
};

ListScreen ReadListScreen();

// The host's names behind the highlighted name, through DOS's name table: the file's long
// name and the host folder holding it. False when there is none or DOS does not know it.
bool HighlightedHostNames(const ListScreen& list, std::string& name, std::string& folder);

// When the program has ended by itself with something on its screen (a message, a
// run-time error: anything but its cleared ending, and not after a user break, which the
// user asked for): that screen's text, trailing spaces and blank rows dropped, one line a
// row. Empty when there is nothing to keep.
std::string EndingScreenText();
