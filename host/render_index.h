// The batch's indexes of pictures by output name, kept in scratch files in the output
// folder rather than in memory: the contact sheet's (each picture's manifest line, in
// output-name order) and --resume's (what is done).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/render_walk.h"  // RenderOutputBefore

// Runs sorted in memory of RunBytes, FanIn runs merged at once.
struct OutputIndexSizes {
  size_t RunBytes = 256 << 10;
  size_t FanIn = 16;
};

// length bytes at offset of fd into line from at on.
inline bool ReadAt(int fd, uint64_t offset, uint32_t length, std::string& line, size_t at) {
  line.resize(at + length);
  size_t got = 0;
  while (got < length) {
    const ssize_t n = pread(fd, line.data() + at + got, length - got, off_t(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}

// size bytes of data at offset of fd.
inline bool WriteAt(int fd, const void* data, size_t size, uint64_t offset) {
  const char* bytes = static_cast<const char*>(data);
  for (size_t done = 0; done < size;) {
    const ssize_t n = pwrite(fd, bytes + done, size - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}
inline bool WriteAt(int fd, const std::string& bytes, uint64_t offset) {
  return WriteAt(fd, bytes.data(), bytes.size(), offset);
}

// A scratch file in the output folder (a descriptor, or -1): nameless where the file system
// allows, else made new under a name of this process's and unlinked at once, so nothing
// planted is ever written and nothing is left whatever ends the run.
inline int OpenScratchFile(int folder) {
  int fd = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  for (int n = 0; fd < 0 && n < 100; ++n) {
    const std::string name = ".index." + std::to_string(getpid()) + "-" + std::to_string(n);
    fd = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
      unlinkat(folder, name.c_str(), 0);
    else if (errno != EEXIST)
      break;
  }
  return fd;
}

// An index of pictures by output name, each with where its manifest line is, kept in a
// scratch file (nameless, in the output folder, where the room for the outputs is),
// sorted there in runs of a few hundred kilobytes and merged, so that what it holds in
// memory is the same for a hundred pictures as for a million.
//
// A record: 8 bytes of the line's offset (48 bits) and manifest (16 bits), 4 of the line's
// length, 4 of the name's, then the name. Runs are sorted by name, then by where the line
// was read (manifest, then offset): among equal names the last one read comes last.
struct IndexEntry {
  std::string Name;
  uint64_t Offset = 0;
  uint32_t File = 0;
  uint32_t Length = 0;
};

inline bool ReadBefore(const IndexEntry& a, const IndexEntry& b) {
  if (a.Name != b.Name) return RenderOutputBefore(a.Name, b.Name);
  return a.File != b.File ? a.File < b.File : a.Offset < b.Offset;
}

constexpr size_t RecordHead = 16;

inline void PutRecord(std::string& out, const IndexEntry& e) {
  const uint64_t place = e.Offset << 16 | e.File;
  const uint32_t sizes[2] = {e.Length, uint32_t(e.Name.size())};
  out.append(reinterpret_cast<const char*>(&place), 8);
  out.append(reinterpret_cast<const char*>(sizes), 8);
  out += e.Name;
}

// A record at the start of bytes (size of them): its whole size, or 0 when more is needed.
inline size_t GetRecord(const char* bytes, size_t size, IndexEntry& e) {
  if (size < RecordHead) return 0;
  uint64_t place = 0;
  uint32_t sizes[2];
  std::memcpy(&place, bytes, 8);
  std::memcpy(sizes, bytes + 8, 8);
  if (size - RecordHead < sizes[1]) return 0;
  e.Offset = place >> 16;
  e.File = uint32_t(place & 0xFFFF);
  e.Length = sizes[0];
  e.Name.assign(bytes + RecordHead, sizes[1]);
  return RecordHead + sizes[1];
}

class OutputIndex {
 public:
  // failure: what an error begins with ("cannot keep ... in DIR").
  OutputIndex(const OutputIndexSizes& sizes, const std::string& failure)
      : Sizes(sizes), Failure(failure) {}
  ~OutputIndex() {
    if (Fd >= 0) close(Fd);
  }
  OutputIndex(const OutputIndex&) = delete;
  OutputIndex& operator=(const OutputIndex&) = delete;

  bool Open(int folder, std::string* error) {
    Fd = OpenScratchFile(folder);
    if (Fd < 0) return Failed(error);
    // Room for a run from the start: it never grows, or moves, as the pictures come.
    Chunk.reserve(Sizes.RunBytes + 4096);
    Starts.reserve(Sizes.RunBytes / RecordHead + 1);
    return true;
  }

  bool Add(IndexEntry&& e, std::string* error) {
    Starts.push_back(uint32_t(Chunk.size()));
    PutRecord(Chunk, e);
    return Chunk.size() < Sizes.RunBytes || Spill(error);
  }

  // Every run written, and merged until few enough are left to merge at once.
  bool Finish(std::string* error) {
    if (!Spill(error)) return false;
    std::string().swap(Chunk);
    std::vector<uint32_t>().swap(Starts);
    while (Runs.size() > Sizes.FanIn) {
      const std::vector<Run> some(Runs.begin(), Runs.begin() + std::ptrdiff_t(Sizes.FanIn));
      Runs.erase(Runs.begin(), Runs.begin() + std::ptrdiff_t(Sizes.FanIn));
      const Run merged{End, End};
      Writer out{*this, {}};
      const bool ok = Merge(some, [&](const IndexEntry& e) { return out.Put(e); }) && out.Flush();
      if (!ok) return Failed(error);
      Runs.push_back({merged.Begin, End});
    }
    return true;
  }

  // Each output name once, in order, with the last line read of it. False when each says
  // so or the file cannot be read.
  template <typename Each>
  bool ForEach(Each&& each, std::string* error) {
    IndexEntry held;
    bool holding = false;
    bool stopped = false;
    const bool read = Merge(Runs, [&](const IndexEntry& e) {
      if (holding && held.Name != e.Name && !each(held)) {
        stopped = true;
        return false;
      }
      held = e;
      holding = true;
      return true;
    });
    if (stopped) return false;
    if (!read) return Failed(error);
    return !holding || each(held);
  }

 private:
  struct Run {
    uint64_t Begin, End;
  };

  // Records appended at the file's end, a buffer at a time.
  struct Writer {
    OutputIndex& Index;
    std::string Buffer;
    bool Put(const IndexEntry& e) {
      PutRecord(Buffer, e);
      return Buffer.size() < BufferBytes || Flush();
    }
    bool Flush() {
      const bool ok = WriteAt(Index.Fd, Buffer, Index.End);
      Index.End += Buffer.size();
      Buffer.clear();
      return ok;
    }
  };

  // The records of a run, a buffer at a time.
  struct Reader {
    int Fd;
    uint64_t At, End;
    std::string Buffer;
    size_t Used = 0;
    bool Ok = true;
    bool Next(IndexEntry& e) {
      for (;;) {
        const size_t got = GetRecord(Buffer.data() + Used, Buffer.size() - Used, e);
        if (got) {
          Used += got;
          return true;
        }
        if (At >= End) {
          Ok = Buffer.size() == Used;  // nothing cut off at the run's end
          return false;
        }
        Buffer.erase(0, Used);
        Used = 0;
        const size_t want = size_t(std::min<uint64_t>(End - At, BufferBytes));
        const size_t had = Buffer.size();
        Buffer.resize(had + want);
        if (!ReadAt(Fd, At, uint32_t(want), Buffer, had)) {
          Ok = false;
          return false;
        }
        At += want;
      }
    }
  };

  static constexpr size_t BufferBytes = 4 << 10;

  // The chunk in memory sorted into a run of its own.
  bool Spill(std::string* error) {
    if (Starts.empty()) return true;
    const auto place = [&](uint32_t at) {
      uint64_t p = 0;
      std::memcpy(&p, Chunk.data() + at, 8);
      return p;
    };
    const auto name = [&](uint32_t at) {
      uint32_t size = 0;
      std::memcpy(&size, Chunk.data() + at + 12, 4);
      return std::string_view(Chunk.data() + at + RecordHead, size);
    };
    std::sort(Starts.begin(), Starts.end(), [&](uint32_t a, uint32_t b) {
      const std::string_view x = name(a), y = name(b);
      if (x != y) return RenderOutputBefore(x, y);
      const uint64_t p = place(a), q = place(b);
      return (p & 0xFFFF) != (q & 0xFFFF) ? (p & 0xFFFF) < (q & 0xFFFF) : p >> 16 < q >> 16;
    });
    const uint64_t begin = End;
    Writer out{*this, {}};
    for (const uint32_t at : Starts) {
      out.Buffer.append(Chunk, at, RecordHead + name(at).size());
      if (out.Buffer.size() >= BufferBytes && !out.Flush()) return Failed(error);
    }
    if (!out.Flush()) return Failed(error);
    Runs.push_back({begin, End});
    Chunk.clear();
    Starts.clear();
    return true;
  }

  // The runs' records in order, into put, until it says no.
  template <typename Put>
  bool Merge(const std::vector<Run>& runs, Put&& put) {
    std::vector<Reader> readers;
    std::vector<IndexEntry> heads(runs.size());
    std::vector<bool> live(runs.size());
    for (const Run& run : runs) readers.push_back({Fd, run.Begin, run.End, {}});
    for (size_t i = 0; i < runs.size(); ++i) live[i] = readers[i].Next(heads[i]);
    for (;;) {
      size_t first = runs.size();
      for (size_t i = 0; i < runs.size(); ++i)
        if (live[i] && (first == runs.size() || ReadBefore(heads[i], heads[first]))) first = i;
      if (first == runs.size()) break;
      if (!put(heads[first])) return false;
      live[first] = readers[first].Next(heads[first]);
    }
    return std::all_of(readers.begin(), readers.end(), [](const Reader& r) { return r.Ok; });
  }

  bool Failed(std::string* error) {
    if (error) *error = Failure + ": " + std::strerror(errno);
    return false;
  }

  const OutputIndexSizes Sizes;
  const std::string Failure;
  int Fd = -1;
  uint64_t End = 0;
  std::string Chunk;             // records not yet in a run
  std::vector<uint32_t> Starts;  // where each begins
  std::vector<Run> Runs;
};

// What --resume finds done, by output name: an open-addressed table of slots in a scratch
// file (the hash of the name, where the name is, the input's size and whether it was
// refused), the names after the slots, every look-up a few reads: the same memory for any
// number of pictures.
class DoneTable {
 public:
  DoneTable() = default;
  ~DoneTable() {
    if (Fd >= 0) close(Fd);
  }
  DoneTable(const DoneTable&) = delete;
  DoneTable& operator=(const DoneTable&) = delete;

  // Room for count names. False with errno set.
  bool Open(int folder, size_t count) {
    if (Fd >= 0) close(Fd);
    Slots = 2 * count + 1;
    End = Slots * sizeof(Slot);
    Fd = OpenScratchFile(folder);
    return Fd >= 0 && ftruncate(Fd, off_t(End)) == 0;
  }

  // A name not put before. False with errno set.
  bool Put(const std::string& name, uint64_t inputBytes, bool refused) {
    const uint64_t hash = Hash(name);
    Slot slot{};
    uint64_t at = hash % Slots;
    for (;; at = (at + 1) % Slots) {
      if (!ReadSlot(at, slot)) return false;
      if (slot.Name == 0) break;
    }
    slot = {hash, End + 1, uint64_t(name.size()), inputBytes | (refused ? RefusedBit : 0)};
    if (!WriteAt(Fd, name, End) || !WriteAt(Fd, &slot, sizeof slot, at * sizeof(Slot)))
      return false;
    End += name.size();
    return true;
  }

  // Whether name was put, with what was put with it.
  bool Find(const std::string& name, uint64_t& inputBytes, bool& refused) const {
    if (Fd < 0) return false;
    const uint64_t hash = Hash(name);
    Slot slot{};
    std::string other;
    for (uint64_t at = hash % Slots;; at = (at + 1) % Slots) {
      if (!ReadSlot(at, slot) || slot.Name == 0) return false;
      if (slot.Hash != hash || slot.Length != name.size()) continue;
      if (!ReadAt(Fd, slot.Name - 1, uint32_t(slot.Length), other, 0) || other != name) continue;
      inputBytes = slot.Bytes & ~RefusedBit;
      refused = (slot.Bytes & RefusedBit) != 0;
      return true;
    }
  }

 private:
  struct Slot {
    uint64_t Hash, Name, Length, Bytes;  // Name: where it is, plus one (0: a free slot)
  };
  static constexpr uint64_t RefusedBit = uint64_t(1) << 63;

  static uint64_t Hash(const std::string& name) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (const char c : name) h = (h ^ uint8_t(c)) * 1099511628211ull;
    return h;
  }
  bool ReadSlot(uint64_t at, Slot& slot) const {
    std::string bytes;
    if (!ReadAt(Fd, at * sizeof(Slot), sizeof(Slot), bytes, 0)) return false;
    std::memcpy(&slot, bytes.data(), sizeof slot);
    return true;
  }

  int Fd = -1;
  uint64_t Slots = 1, End = 0;
};
