/*
 * Turns render results into lines of JSON, appends them to a file and reads them back.
 * ManifestLine and ParseManifestLine are the two directions of one format, so a key changed in one
 * must change in the other. ReadManifestLines supplies each line's byte offset, which
 * ResumeManifest indexes to fetch the line again later. On a resume, ResumeManifest has to finish
 * before OpenManifest is called with keep: it replaces the file by a rename, and a descriptor
 * opened earlier would go on writing to the old one.
 */
#include "host/render_manifest.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "host/libraries.h"
#include "host/printable.h"
#include "host/render_index.h"
#include "host/render_sheet.h"
#include "host/safe_write.h"

using Json = nlohmann::ordered_json;

namespace {

bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + std::strerror(errno);
  return false;
}

// An unknown word also returns Failed, so known tells the two apart: "failed" sets it to true,
// "done" to false.
RenderStatus StatusOf(const std::string& word, bool& known) {
  known = true;
  if (word == "rendered") return RenderStatus::Rendered;
  if (word == "refused") return RenderStatus::Refused;
  known = word == "failed";
  return RenderStatus::Failed;
}

}  // namespace

std::string ManifestName(int shardIndex, int shardCount) {
  if (shardCount <= 0) return "manifest.jsonl";
  return "manifest-" + std::to_string(shardIndex) + "-of-" + std::to_string(shardCount) + ".jsonl";
}

bool IsManifestName(const std::string& name) {
  if (name == "manifest.jsonl") return true;
  if (!name.starts_with("manifest-") || !name.ends_with(".jsonl")) return false;
  // 9 is the length of "manifest-" and 6 that of ".jsonl". The prefix holds no dot, so the two
  // cannot overlap and the length cannot wrap: "manifest-2-of-8.jsonl" leaves "2-of-8", cut into
  // "2" and "8".
  const std::string middle = name.substr(9, name.size() - 9 - 6);
  const size_t of = middle.find("-of-");
  const auto digits = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  return of != std::string::npos && digits(middle.substr(0, of)) && digits(middle.substr(of + 4));
}

// An empty string also comes back when Nettle() gives no library. An empty file is no failure: it
// yields the digest of no bytes, 64 characters long.
std::string FileSha256(const std::string& path) {
  const NettleFunctions* nettle = Nettle();
  if (!nettle) return "";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  sha256_ctx ctx;
  nettle->Sha256Init(&ctx);
  static_assert(SHA256_DIGEST_SIZE == 32);
  std::vector<uint8_t> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ReadWhole(fd, buffer.data(), buffer.size());
    if (n < 0) {
      close(fd);
      return "";
    }
    if (n == 0) break;
    nettle->Sha256Update(&ctx, size_t(n), buffer.data());
  }
  close(fd);
  uint8_t digest[SHA256_DIGEST_SIZE];
  nettle->Sha256Digest(&ctx, sizeof digest, digest);
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : digest) {
    text += hex[b >> 4];
    text += hex[b & 15];
  }
  return text;
}

// The dump escapes a line break inside a text, so the result holds no raw line end;
// ReadManifestLines depends on that to split the file. The ordered JSON type keeps the keys as
// written here.
std::string ManifestLine(const RenderResult& r) {
  Json outputs = Json::array();
  for (const RenderOutputFile& o : r.Outputs)
    outputs.push_back({{"name", o.Name}, {"bytes", o.Bytes}});
  std::vector<std::string> notes;
  for (const std::string& note : r.Notes) notes.push_back(Utf8Mended(note));
  const Json line = {
      {"input", Utf8Mended(r.Relative)},
      {"folder", Utf8Mended(r.Folder)},
      {"bytes", r.FileBytes},
      {"sha256", r.Sha256},
      {"outcome", RenderStatusWord(r.Status)},
      {"message", Utf8Mended(r.Message)},
      {"notices", notes},
      {"width", r.Width},
      {"height", r.Height},
      {"colours", r.Colors},
      {"shown_colours", r.ShownColors},
      {"lines", r.Lines},
      {"output", r.Output},
      {"outputs", outputs},
  };
  return line.dump(-1, ' ', false, Json::error_handler_t::replace);  // nothing left to replace
}

// The parse itself does not throw, but at() and get() do on a missing key or a wrong type, and the
// catch turns that into false. On false, r may be partly filled, so callers must not use it.
bool ParseManifestLine(const std::string& line, RenderResult& r) {
  const Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return false;
  try {
    r = RenderResult{};
    r.Relative = j.at("input").get<std::string>();
    r.Folder = j.at("folder").get<std::string>();
    // Input and HostName are not stored but rebuilt: folder "pics" with "a/b.gif" gives the path
    // "pics/a/b.gif" and the name "b.gif".
    r.Input = r.Folder.empty() ? r.Relative : r.Folder + "/" + r.Relative;
    const size_t slash = r.Relative.rfind('/');
    r.HostName = slash == std::string::npos ? r.Relative : r.Relative.substr(slash + 1);
    // Standard input's picture, given as "-", is the one file of its drive by this name.
    if (r.Relative == "-" && r.Folder.empty()) r.HostName = "STDIN.GIF";
    r.FileBytes = j.at("bytes").get<uint64_t>();
    r.Sha256 = j.at("sha256").get<std::string>();
    bool known = false;
    r.Status = StatusOf(j.at("outcome").get<std::string>(), known);
    if (!known) return false;
    r.Message = j.at("message").get<std::string>();
    r.Notes = j.at("notices").get<std::vector<std::string>>();
    r.Width = j.at("width").get<int>();
    r.Height = j.at("height").get<int>();
    r.Colors = j.at("colours").get<int>();
    r.ShownColors = j.at("shown_colours").get<int>();
    r.Lines = j.at("lines").get<int>();
    r.Output = j.at("output").get<std::string>();
    for (const Json& o : j.at("outputs"))
      r.Outputs.push_back({o.at("name").get<std::string>(), o.at("bytes").get<uint64_t>()});
  } catch (const Json::exception&) {
    return false;
  }
  return !r.Output.empty();
}

bool ReadManifestLines(const std::string& path,
                       const std::function<void(const std::string& line, uint64_t offset)>& each) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  // pending carries a line across buffer ends, and at is the file offset of the current buffer's
  // first byte. For "ab\ncd\n" the calls are "ab" at 0 and "cd" at 3. A read error returns false
  // after earlier lines have already been passed on.
  std::string pending;
  uint64_t pendingAt = 0, at = 0;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ReadWhole(fd, buffer.data(), buffer.size());
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    size_t start = 0;
    for (size_t i = 0; i < size_t(n); ++i) {
      if (buffer[i] != '\n') continue;
      pending.append(buffer.data() + start, i - start);
      each(pending, pendingAt);
      pending.clear();
      pendingAt = at + i + 1;
      start = i + 1;
    }
    pending.append(buffer.data() + start, size_t(n) - start);
    at += uint64_t(n);
  }
  close(fd);
  return true;  // a last line without its end was cut: not a line
}

bool OpenManifest(int dirFd, const std::string& dir, const std::string& name, ManifestFile& file,
                  bool keep, std::string* error) {
  file.Path = dir + "/" + name;
  // A link or anything else at the name is replaced as a name, never followed.
  struct stat st {};
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      (!keep || !S_ISREG(st.st_mode)))
    if (unlinkat(dirFd, name.c_str(), 0) != 0) return Fail(error, "cannot replace " + file.Path);
  // O_NOFOLLOW makes the open fail if a link appears at the name after the check above.
  file.Fd =
      openat(dirFd, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (file.Fd < 0) return Fail(error, "cannot write " + file.Path);
  return true;
}

bool AppendManifest(ManifestFile& file, const std::string& line, std::string* error) {
  // Text and line end are joined first so that they go out in a single WriteWhole call; line
  // itself must not contain a line break.
  const std::string whole = line + "\n";
  if (!WriteWhole(file.Fd, whole.data(), whole.size()))
    return Fail(error, "cannot write " + file.Path);
  return true;
}

void CloseManifest(ManifestFile& file) {
  if (file.Fd >= 0) close(file.Fd);
  file.Fd = -1;
}

bool ResumeManifest(int dirFd, const std::string& dir, const std::string& name, DoneTable& done,
                    std::string* error) {
  // The last line of a picture is what it came to; its outputs must still be as written.
  // The lines are indexed in a scratch file and read again one at a time, the kept ones
  // written out as they come: nothing here grows with the number of pictures.
  const std::string path = dir + "/" + name;
  OutputIndex lines({}, "cannot keep the manifest's index in " + dir);
  if (!lines.Open(dirFd, error)) return false;
  bool indexed = true;
  const bool read = ReadManifestLines(path, [&](const std::string& line, uint64_t offset) {
    RenderResult r;
    // The callback cannot stop the reading, so once adding has failed the remaining lines are
    // skipped here. The length is stored in 32 bits, which is why a longer line is left out.
    if (!indexed || line.size() > UINT32_MAX || !ParseManifestLine(line, r)) return;
    indexed = lines.Add({std::move(r.Output), offset, 0, uint32_t(line.size())}, error);
  });
  if (!read) return Fail(error, "cannot read " + path);
  if (!indexed || !lines.Finish(error)) return false;
  // ForEach visits one entry for each output name, so this counts pictures and not lines. The
  // table needs the number when it is opened, hence a pass of its own.
  size_t count = 0;
  if (!lines.ForEach([&](const IndexEntry&) { return ++count, true; }, error)) return false;
  if (!done.Open(dirFd, count)) return Fail(error, "cannot keep what is done in " + dir);

  const std::string temporary = "." + name + ".resume";
  // A run cut short can leave this file behind, and O_EXCL would then make the open below fail.
  unlinkat(dirFd, temporary.c_str(), 0);
  const int fd =
      openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(error, "cannot write " + dir + "/" + temporary);
  const int in = count ? openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
  std::string kept, line;
  bool written = true, again = count == 0 || in >= 0;
  // A picture's last line kept, its outputs still there: into the table and the new file.
  const auto keep = [&](const IndexEntry& e) {
    // Returning true without adding to kept drops the line, so the picture is rendered again;
    // returning false stops the walk.
    RenderResult r;
    if (!ReadAt(in, e.Offset, e.Length, line, 0) || !ParseManifestLine(line, r))
      return again = false;
    if (r.Status == RenderStatus::Failed) return true;
    // A picture with no outputs listed passes this loop; a single output that is missing, resized
    // or not a regular file drops the line.
    for (const RenderOutputFile& o : r.Outputs) {
      struct stat st {};
      if (fstatat(dirFd, o.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
          uint64_t(st.st_size) != o.Bytes)
        return true;
    }
    // A picture whose file changed size since is rendered again: its old line goes, so
    // the manifest keeps one line a picture. A file not found here keeps its line (it may
    // be gone, or the run started elsewhere); the walk decides whether it is rendered.
    struct stat in {};
    if (stat(r.Input.c_str(), &in) == 0 && uint64_t(in.st_size) != r.FileBytes) return true;
    if (!done.Put(e.Name, r.FileBytes, r.Status == RenderStatus::Refused)) return written = false;
    kept += line + "\n";
    if (kept.size() < (64 << 10)) return true;
    written = WriteWhole(fd, kept.data(), kept.size());
    kept.clear();
    return written;
  };
  const bool walked = again && lines.ForEach(keep, error);
  if (in >= 0) close(in);
  // Writes the last lines, fewer than 64 KiB, and syncs before the rename, so that the manifest's
  // name does not move to contents that have yet to reach the disk.
  written = written && walked && WriteWhole(fd, kept.data(), kept.size()) && fsync(fd) == 0;
  close(fd);
  if (!again) {
    unlinkat(dirFd, temporary.c_str(), 0);
    return Fail(error, "cannot read " + path + " again");
  }
  // Until the rename succeeds the old manifest stays as it was. errno is saved because unlinkat
  // may change it before Fail reads it.
  if (!written || renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) != 0) {
    const int code = errno;
    unlinkat(dirFd, temporary.c_str(), 0);
    errno = code;
    return Fail(error, "cannot write " + dir + "/" + name);
  }
  return true;
}
