/*
 * Turns the captured screen into the text worth keeping once the program has ended: split into
 * rows, trimmed, and joined again without the blank rows around it.
 */
#include "host/screen_text.h"

#include <vector>

#include "host/capture.h"
#include "platform/runtime.h"

namespace {

constexpr uint8_t UserBreakExitCode = 35;

// The screen's rows as UTF-8, as a person reads them.
std::vector<std::string> Rows() {
  std::vector<std::string> rows;
  const std::string text = CaptureText();
  for (size_t start = 0; start < text.size();) {
    // Every row must end in a newline, the last included: the next row starts at end + 1.
    const size_t end = text.find('\n', start);
    rows.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return rows;
}

std::string TrimEnd(std::string text) {
  // For a row of spaces only, npos + 1 wraps to 0 and the whole row goes.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace

std::string EndingScreenText() {
  if (Runtime.ExitCode == UserBreakExitCode) return "";
  std::vector<std::string> rows = Rows();
  for (std::string& row : rows) row = TrimEnd(row);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  size_t first = 0;
  while (first < rows.size() && rows[first].empty()) ++first;
  std::string text;
  for (size_t i = first; i < rows.size(); ++i) text += rows[i] + "\n";
  return text;
}
