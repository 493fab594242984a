// Small helpers for tests that read what the program wrote, start it by a shell, or walk
// the shared corpus.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

// The shared corpus of GIF files (real/, bad/); PICTORA_CORPUS in the environment points the
// tests at another set laid out the same way, so pictures from elsewhere can be checked
// without a rebuild (ctest lists the corpus's tests when it runs, so it sees the variable).
inline std::filesystem::path CorpusDir() {
  const char* other = std::getenv("PICTORA_CORPUS");
  return other && *other ? std::filesystem::path(other) : std::filesystem::path(PICTORA_CORPUS_DIR);
}

// The .gif files of the named corpus folders as "folder/name", sorted. With none, a single
// "": a suite over them then holds one case, which skips (ctest shows it skipped) rather
// than vanishing unseen.
inline std::vector<std::string> CorpusFiles(std::initializer_list<const char*> folders) {
  std::vector<std::string> names;
  for (const char* folder : folders) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(CorpusDir() / folder, ec))
      if (e.path().extension() == ".gif")
        names.push_back(std::string(folder) + "/" + e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) names.push_back("");
  return names;
}

// A test's name for a corpus file: "none" for the absent corpus, else the path with every
// character a test name cannot hold turned into '_'.
inline std::string CorpusTestName(const std::string& file) {
  if (file.empty()) return "none";
  std::string name = file;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// The whole file; empty when it cannot be read.
inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One word for /bin/sh, whatever it holds.
inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A new empty folder under the system's temporary one, named PREFIX and six random
// characters; an empty path when none could be made.
inline std::filesystem::path MakeScratchFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  return mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}
