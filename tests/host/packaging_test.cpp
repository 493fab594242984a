// What the package installs beside the program says what it is and claims no more: the
// desktop entry, the licence in Debian's copyright form, the manual's files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

std::string Source(const std::string& path) {
  std::ifstream in(std::string(PICTORA_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string FieldOf(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(name + "=")) return line.substr(name.size() + 1);
  return "";
}

TEST(Packaging, TheDesktopEntryClaimsGifPicturesOnly) {
  // A folder type would make every folder a desktop opens start the viewer.
  EXPECT_EQ(FieldOf(Source("packaging/pictora.desktop"), "MimeType"), "image/gif;");
}

TEST(Packaging, TheCopyrightFileGivesTheMitLicenceInDebiansForm) {
  const std::string copyright = Source("packaging/copyright");
  EXPECT_TRUE(copyright.starts_with(
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
  EXPECT_NE(copyright.find("\nFiles: *\nCopyright: 2026 the PICTORA maintainers\nLicense: Expat\n"),
            std::string::npos)
      << copyright;
  // The stand-alone licence paragraph holds LICENSE's terms word for word: each line one
  // space in, an empty line as " .".
  const size_t paragraph = copyright.find("\n\nLicense: Expat\n");
  ASSERT_NE(paragraph, std::string::npos) << copyright;
  std::string terms;
  std::istringstream lines(copyright.substr(paragraph + 17));
  for (std::string line; std::getline(lines, line) && line.starts_with(" ");)
    terms += (line == " ." ? "" : line.substr(1)) + "\n";
  const std::string licence = Source("LICENSE");
  EXPECT_TRUE(licence.starts_with("MIT License\n\nCopyright (c) 2026 the PICTORA maintainers\n"));
  const size_t permission = licence.find("Permission is hereby granted");
  ASSERT_NE(permission, std::string::npos);
  EXPECT_EQ(terms, licence.substr(permission));
  EXPECT_EQ(copyright.find("no-license"), std::string::npos);
}

TEST(Packaging, TheManualNamesBothModulesTheSettingsAndTheLicence) {
  const std::string manual = Source("packaging/pictora.1.scd.in");
  const size_t files = manual.find("\n# FILES\n");
  ASSERT_NE(files, std::string::npos);
  const std::string section = manual.substr(files, manual.find("\n# ", files + 1) - files);
  for (const char* named :
       {"pictora-window.so", "pictora-terminal.so", "$XDG_CONFIG_HOME/pictora/pictora.conf",
        "~/.config/pictora/pictora.conf"})
    EXPECT_NE(section.find(named), std::string::npos) << named;
  EXPECT_EQ(section.find("reads no settings"), std::string::npos);
  EXPECT_NE(manual.find("\n# COPYRIGHT\n"), std::string::npos);
  EXPECT_NE(manual.find("MIT\nlicence"), std::string::npos);
}

TEST(Packaging, EveryPictureTheReadmeShowsIsThere) {
  // The package installs docs/ beside its README, so a link that resolves here resolves
  // there.
  const std::string readme = Source("README.md");
  const std::regex link(R"(\]\((docs/[^)]+)\))");
  int links = 0;
  for (std::sregex_iterator it(readme.begin(), readme.end(), link), end; it != end; ++it, ++links)
    EXPECT_TRUE(
        std::filesystem::is_regular_file(std::string(PICTORA_SOURCE_DIR) + "/" + (*it)[1].str()))
        << (*it)[1];
  EXPECT_GT(links, 0);
}

}  // namespace
