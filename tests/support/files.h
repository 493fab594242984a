// Small helpers for tests that read what the program wrote and start it by a shell.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The shared corpus of GIF files (real/, bad/); PICTORA_CORPUS in the environment points the
// tests at another set laid out the same way, so pictures from elsewhere can be checked
// without a rebuild.
inline std::filesystem::path CorpusDir() {
  const char* other = std::getenv("PICTORA_CORPUS");
  return other && *other ? std::filesystem::path(other) : std::filesystem::path(PICTORA_CORPUS_DIR);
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
