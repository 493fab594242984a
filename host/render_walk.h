// The batch renderer's pictures: the FILEs and FOLDERs of a command line walked in a fixed
// order, each picture with the output name it is given under OUTDIR.
//
// A FOLDER is walked with its subfolders (not with --no-recurse); symbolic links inside it
// are passed over, so the walk never leaves it and never loops. Each folder is listed
// whole and sorted by name, then walked in that order, subfolders where they sort: the
// walker holds one listing a level, never the whole tree.
//
// Outputs mirror the tree: FOLDER/a/b/same.gif is a/b/same (a/b/same.png,
// a/b/same-4x3.png under OUTDIR). Names are made safe (letters, digits, '-', '_', '.'; the
// rest '_') and made distinct among their siblings, case aside, with "-2", "-3" ... in walk
// order, so an output name depends only on the folder it lies in: every shard of a batch
// gives a picture the same name. The FILEs and FOLDERs of the command line share the top
// level, in their order; the top never holds "index" nor a folder named like the sheet's
// pages or the manifests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct RenderItem {
  std::string Path;    // to open: as given, or FOLDER/a/b/same.gif
  std::string Input;   // a FOLDER's picture relative to it (a/b/same.gif); a FILE as given
  std::string Folder;  // the FOLDER as given; empty for a FILE
  std::string Output;  // a/b/same
};

class RenderWalk {
 public:
  RenderWalk(const std::vector<std::string>& inputs, bool recurse);
  ~RenderWalk();
  RenderWalk(const RenderWalk&) = delete;
  RenderWalk& operator=(const RenderWalk&) = delete;
  // The next picture in walk order; false at the end.
  bool Next(RenderItem& item);

 private:
  struct Level;
  bool Descend(Level& parent, size_t index);
  bool Recurse;
  std::vector<std::unique_ptr<Level>> Levels;  // the top, then one a folder entered
};

// Every picture of a command line, in walk order.
std::vector<RenderItem> RenderItems(const std::vector<std::string>& inputs, bool recurse);

// Output names for sibling host names, in turn: safe characters kept, the rest '_', the
// extension dropped, "-2", "-3" ... for a name already given; never "index".
std::vector<std::string> RenderOutputNames(const std::vector<std::string>& files);

// The share of a picture in --shard=K/N: 1..N, from the FNV-1a hash of its Input, the same
// on every machine.
int RenderShardOf(const std::string& input, int count);

// Orders output names as the walk gives them: folder by folder, '/' before any character.
bool RenderOutputBefore(std::string_view a, std::string_view b);
