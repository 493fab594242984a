// Files made inside one folder and nowhere else: the batch renderer's outputs. The folder
// is opened once and everything is made from its descriptor, so a link planted in it (or
// a folder of it swapped for a link meanwhile) never leads a write outside: a link at an
// output's name is replaced as a name, never followed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// The folder at path, made with its parents when missing: a descriptor (close-on-exec)
// or -1 with "cannot make the output folder PATH: reason" in error.
int OpenOutputFolder(const std::string& path, std::string* error = nullptr);

// The folder at relative ("a/b") below folder, each step made with mkdirat when missing
// and opened O_NOFOLLOW | O_DIRECTORY, so a link or a file in the way fails rather than
// leading elsewhere: a descriptor (close-on-exec) or -1 with the reason in error. "" and
// "." are folder itself (a new descriptor of it); ".." and absolute paths are refused.
int OpenOutputSubfolder(int folder, const std::string& relative, std::string* error = nullptr);

// A whole file at name (which may lead through subfolders, made as above) below folder:
// written into a new temporary file beside it (O_CREAT | O_EXCL | O_NOFOLLOW) and renamed
// over the name within its folder. Whatever held the name (a file, a link) is replaced; a
// folder there fails. shown: the path that the error names ("cannot write SHOWN: reason").
bool WriteOutputFile(int folder, const std::string& name, const void* data, size_t size,
                     const std::string& shown, std::string* error = nullptr);

// What WriteOutputFile in process writer may have left beside name when that process
// ended in the middle of it (killed, crashed): removed. Nothing else is touched.
void RemoveOutputTemporaries(int folder, const std::string& name, pid_t writer);
