// The batch renderer's manifest: OUTDIR/manifest.jsonl (manifest-K-of-N.jsonl for a shard),
// one JSON object a line for each picture as it finishes, for programs to read and for
// --resume to go on from.
//
// Each line is written whole by one write(2) to a file opened O_APPEND, so a run killed at
// any moment leaves every line before the last whole, and the last either whole or cut
// (a cut line is not JSON and is passed over by every reader here). Texts are kept exactly,
// but for bytes that are not part of UTF-8, written as \xHH.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/render.h"
#include "host/render_index.h"

// The manifest's file name in OUTDIR: "manifest.jsonl", or "manifest-K-of-N.jsonl".
std::string ManifestName(int shardIndex, int shardCount);

// Whether a file name in OUTDIR is one of the manifests.
bool IsManifestName(const std::string& name);

// SHA-256 of a file's bytes, in hexadecimal; "" when it cannot be read.
std::string FileSha256(const std::string& path);

// One picture's line, without its line end.
std::string ManifestLine(const RenderResult& r);

// Back from a line; false for anything not a whole line of ours.
bool ParseManifestLine(const std::string& line, RenderResult& r);

// Calls each with every whole line of a file and where it starts; false when the file
// cannot be read (a missing file is read as empty).
bool ReadManifestLines(const std::string& path,
                       const std::function<void(const std::string& line, uint64_t offset)>& each);

// An open manifest, appended to a line at a time.
struct ManifestFile {
  int Fd = -1;
  std::string Path;
};

// Opens the manifest in the folder whose descriptor is dirFd: emptied, or as it is when
// keep (the lines --resume keeps are put there first). A link at its name is never
// followed. False with the reason.
bool OpenManifest(int dirFd, const std::string& dir, const std::string& name, ManifestFile& file,
                  bool keep, std::string* error);
// One line, whole, in one write. False with the reason.
bool AppendManifest(ManifestFile& file, const std::string& line, std::string* error);
void CloseManifest(ManifestFile& file);

// For --resume: the pictures of a manifest that need not be rendered again (outcome
// rendered or refused, every output there with its recorded size), by output name, with
// the size their input had and whether they were refused. The manifest is rewritten with
// those lines only (in output-name order), in one rename, so a picture rendered again
// never has two lines (one whose file, found where the line says, changed size since is
// left out too). False with the reason when it cannot be read or rewritten.
bool ResumeManifest(int dirFd, const std::string& dir, const std::string& name, DoneTable& done,
                    std::string* error);
