// Where the program starts: the FOLDER or FILE of the command line.
//
// A FOLDER is the working directory the machine starts the program in. A FILE starts it
// in the file's folder, and the host then types what a user would to show that picture:
// Down to its row, Right to its column, Enter, ahead of any --keys. A folder that no
// drive holds becomes a drive of its own, the first letter from C on that no --drive
// names, so the directory prompt still works inside it; so does one that DOS cannot hold
// as its current directory from the drive that holds it (too deep for its 64 characters,
// or behind a folder it cannot read).
//
// A FILE of "-" is the picture on standard input (`curl -s URL | pictora -`): read whole,
// kept as STDIN.GIF, the only file of a scratch folder that becomes a drive of its own,
// and shown as any FILE is.
#pragma once

#include <cstddef>
#include <string>

#include "host/options.h"

// Before the machine starts: sets options.Machine's working directory (and a drive for it
// when needed) from options.StartPath; file gets the FILE's host name, or "" for a folder.
// False with the reason when the path cannot be used.
bool PrepareStartFolder(HostOptions& options, std::string& file, std::string* error);
// When the machine refused that start: maps the start folder as a drive of its own, the
// first free letter from C on. False when it has one already or no letter is free.
bool GiveStartFolderADrive(HostOptions& options);

// After the machine's reset, in the folder the program starts in: the keys that highlight
// and show the file of that host name, found in the list as the program will show it
// (DOS's names of the folder matching "*.gif", the first 256, sorted; 80 on screen).
// False with the reason when the list will not show it.
bool KeysToShowFile(const std::string& file, std::string& keys, std::string* error);

// The picture of `pictora -` (and of `--render OUT -`): standard input, read whole into a
// folder of its own.
inline constexpr size_t StdinPictureLimit = size_t(16) << 20;  // 16 MiB
inline constexpr const char* StdinPictureName = "STDIN.GIF";

struct StdinPicture {
  std::string Folder;  // the scratch folder; empty: nothing read
  std::string File;    // Folder/STDIN.GIF
};

// Reads all of fd (standard input) into a new scratch folder as STDIN.GIF. False with a
// line saying why when fd is a terminal, empty, larger than StdinPictureLimit or
// unreadable, or the copy cannot be made.
bool ReadStdinPicture(int fd, StdinPicture& picture, std::string* error);
// Removes the scratch folder and what is in it; nothing when none was made.
void RemoveStdinPicture(StdinPicture& picture);
// `pictora -` in the terminal: its standard input was the picture, so its keys come from
// the controlling terminal, /dev/tty, put in the place of standard input. False when the
// process has none.
bool KeysFromControllingTerminal();
// Whether there is a controlling terminal to take keys from.
bool HasControllingTerminal();
