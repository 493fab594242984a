// The table of notices every front-end shows (notice_table.txt), in the headless
// front-end: each as a line on standard error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/headless.h"

namespace {

namespace fs = std::filesystem;

struct NoticeRow {
  std::string Kind, FrontEnds, Folder, Keys, Text;
};

// Only spaces are cut, so "  a b " becomes "a b". A field of nothing but spaces comes back empty,
// since there is no first character to start from.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<NoticeRow> Table() {
  std::ifstream in(std::string(PICTORA_SOURCE_DIR) + "/tests/host/notice_table.txt");
  std::vector<NoticeRow> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream parts(line);
    for (std::string field; std::getline(parts, field, '|');) fields.push_back(Trim(field));
    // A row counts only with exactly five fields. A bar at the end of the line adds no sixth,
    // because getline yields nothing after the last delimiter.
    if (fields.size() == 5) rows.push_back({fields[0], fields[1], fields[2], fields[3], fields[4]});
  }
  return rows;
}

// The folders the table names, made in dir.
void MakeFolders(const fs::path& dir) {
  const fs::path samples = fs::path(PICTORA_SOURCE_DIR) / "samples";
  fs::create_directories(dir / "samples");
  for (const auto& entry : fs::directory_iterator(samples))
    fs::copy_file(entry.path(), dir / "samples" / entry.path().filename());
  fs::create_directories(dir / "many");
  // Makes 81 files, p100.gif to p180.gif; three digits in each keep name order the same as number
  // order.
  for (int i = 100; i <= 180; ++i)
    fs::copy_file(samples / "sunset.gif", dir / "many" / ("p" + std::to_string(i) + ".gif"));
  fs::create_directories(dir / "gif89a");
  std::ifstream in(samples / "sunset.gif", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Bytes 3 to 5 of a GIF hold its version, so the copy has the contents of sunset.gif under the
  // 89a signature.
  bytes.replace(3, 3, "89a");
  std::ofstream(dir / "gif89a" / "new.gif", std::ios::binary) << bytes;
}

// Single characters go in as they are and longer names in angle brackets: "a Enter" becomes
// "a<Enter>".
std::string Script(const std::string& keys) {
  std::string script;
  std::stringstream words(keys);
  for (std::string key; words >> key;) script += key.size() == 1 ? key : "<" + key + ">";
  return script;
}

TEST(NoticeTable, HeadlessSaysEveryNoticeOfItsOwnOnStandardError) {
  const std::vector<NoticeRow> rows = Table();
  // Table() returns no rows when its file cannot be opened; stopping here reports that before any
  // folder is made.
  ASSERT_GE(rows.size(), 5u);
  const fs::path dir = fs::temp_directory_path() / ("pictora_notices_" + std::to_string(getpid()));
  // copy_file fails when its target exists, so leftovers under the same process number must go
  // first.
  fs::remove_all(dir);
  MakeFolders(dir);
  int run = 0;
  for (const NoticeRow& row : rows) {
    if (row.FrontEnds != "all") continue;
    ++run;
    MachineSetup setup;
    setup.Drives = {{'C', (dir / row.Folder).string()}};
    setup.WorkingDirectory = (dir / row.Folder).string();
    ::testing::internal::CaptureStderr();
    RunSession(setup, Script(row.Keys) + "<Esc><F0>");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("pictora: " + row.Text + "\n"), std::string::npos)
        << row.Kind << ": " << err;
  }
  EXPECT_EQ(run, 3);
  fs::remove_all(dir);
}

}  // namespace
