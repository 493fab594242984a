#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos.h"

namespace {

// Gives the DOS names of one folder's host names, whatever order the test lists them in.
std::vector<std::pair<std::string, std::string>> NamesOf(std::vector<std::string> hosts) {
  std::sort(hosts.begin(), hosts.end());
  const std::vector<std::string> names = MakeDosNames(hosts);
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i < hosts.size(); ++i) out.push_back({hosts[i], names[i]});
  return out;
}

TEST(DosNamesTest, EachHostNameGetsItsShortNameOrAlias) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"a.gif", "A.GIF"},
      {"README", "README"},
      {"x1!#$%&'.()-", "X1!#$%&'.()-"},  // every kind of allowed character
      {"@^_`{}~.gif", "@^_`{}~.GIF"},
      {"longfilename.gif", "LONGFI~1.GIF"},
      {"my pic.jpeg", "MYPIC~1.JPE"},     // space dropped, extension cut to three
      {".hidden", "_~1.HID"},             // nothing before the dot: the base is "_"
      {"a.b.c", "AB~1.C"},                // the last dot separates
      {"abc.", "ABC~1"},                  // a trailing dot is no 8.3 name
      {"noext_but_long", "NOEXT_~1"},     // no dot: no extension, no dot in the alias
      {"tab\tname.gif", "TABNAM~1.GIF"},  // control characters are dropped
      {"caf\xc3\xa9.gif", "CAF~1.GIF"},   // bytes of 128 or more are dropped
      {"\xff\xfe", "_~1"},
      {"a+b.gif", "AB~1.GIF"},
      {"x.gi f", "X~1.GIF"},
  };
  std::vector<std::string> hosts;
  for (const auto& entry : table) hosts.push_back(entry.first);
  for (const auto& [host, name] : NamesOf(hosts)) {
    auto want = std::find_if(table.begin(), table.end(), [&](auto& e) { return e.first == host; });
    EXPECT_EQ(name, want->second) << "host name " << host;
  }
}

TEST(DosNamesTest, CollisionsAreSettledInByteOrderWithValidNamesFirst) {
  const auto names = NamesOf({
      "a.gif",
      "A.GIF",  // same 8.3 name: "A.GIF" sorts first
      "abcdefgh1.gif",
      "ABCDEF~1.GIF",  // a host name already holds the first alias
      "picture1.jpeg",
      "picture2.jpeg",
      "picture3.jpeg",
  });
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"A.GIF", "A.GIF"},
      {"ABCDEF~1.GIF", "ABCDEF~1.GIF"},
      {"a.gif", "A~1.GIF"},
      {"abcdefgh1.gif", "ABCDEF~2.GIF"},
      {"picture1.jpeg", "PICTUR~1.JPE"},
      {"picture2.jpeg", "PICTUR~2.JPE"},
      {"picture3.jpeg", "PICTUR~3.JPE"},
  };
  EXPECT_EQ(names, expected);
}

TEST(DosNamesTest, TheBaseShrinksAsTheAliasNumberGrows) {
  std::vector<std::string> hosts;
  for (int i = 0; i < 11; ++i) hosts.push_back("longname" + std::to_string(i) + "x.gif");
  const auto names = NamesOf(hosts);
  EXPECT_EQ(names[0].second, "LONGNA~1.GIF");
  EXPECT_EQ(names[8].second, "LONGNA~9.GIF");
  EXPECT_EQ(names[9].second, "LONGN~10.GIF");
  EXPECT_EQ(names[10].second, "LONGN~11.GIF");
}

struct WildcardCase {
  const char* Pattern;
  const char* Name;
  bool Matches;
};

TEST(DosNamesTest, WildcardsMatchAsDosMatchesEightThreeNames) {
  const WildcardCase cases[] = {
      {"*.gif", "A.GIF", true},
      {"*.gif", "A.GIFX", false},
      {"*.gif", "X.GI", false},
      {"*.gif", "README", false},
      {"*.GIF", "foo~1.gif", true},
      {"*", "README", true},
      {"*", "A.GIF", false},
      {"*.*", "README", true},
      {"*.*", "A.GIF", true},
      {"?.GIF", "A.GIF", true},
      {"?.GIF", "AB.GIF", false},
      {"A?.GIF", "A.GIF", true},  // '?' also covers padding
      {"*.g?f", "X.GIF", true},
      {"a*.gif", "ABC.GIF", true},
      {"a*.gif", "BA.GIF", false},
      {"*.", "README", true},
      {"*.", "A.GIF", false},
      {"A.GIF", "a.gif", true},
      {"LONGNAMEX.GIF", "LONGNAME.GIF", true},  // the pattern is cut to eight, as DOS does
  };
  for (const WildcardCase& c : cases)
    EXPECT_EQ(DosNameMatches(c.Pattern, c.Name), c.Matches) << c.Pattern << " vs " << c.Name;
}

}  // namespace
