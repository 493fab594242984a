#include <gtest/gtest.h>

#include <algorithm>
#include <set>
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

// Aliases as the plain rule makes them: the lowest number whose alias is free, tried from
// 1 for each name. What the folder listing does in linear time must give the same.
std::vector<std::string> AliasesByScanning(const std::vector<std::string>& hosts,
                                           const std::vector<std::string>& fast) {
  std::set<std::string> taken;
  std::vector<std::string> names(hosts.size());
  for (size_t i = 0; i < hosts.size(); ++i) {
    std::string upper = hosts[i];
    for (char& ch : upper) ch = (ch >= 'a' && ch <= 'z') ? char(ch - 32) : ch;
    if (fast[i] == upper) {  // a valid name keeps itself (the test has no rival spellings)
      names[i] = upper;
      taken.insert(upper);
    }
  }
  auto kept = [](const std::string& text) {
    std::string out;
    for (char ch : text) {
      const char up = (ch >= 'a' && ch <= 'z') ? char(ch - 32) : ch;
      if ((up >= 'A' && up <= 'Z') || (up >= '0' && up <= '9') || up == '_') out += up;
    }
    return out;
  };
  for (size_t i = 0; i < hosts.size(); ++i) {
    if (!names[i].empty()) continue;
    const size_t dot = hosts[i].rfind('.');
    std::string base = kept(hosts[i].substr(0, dot));
    if (base.empty()) base = "_";
    const std::string ext = dot == std::string::npos ? "" : kept(hosts[i].substr(dot + 1));
    for (unsigned n = 1;; ++n) {
      const std::string tail = "~" + std::to_string(n);
      std::string alias = base.substr(0, 8 - tail.size()) + tail;
      if (!ext.empty()) alias += "." + ext.substr(0, 3);
      if (taken.insert(alias).second) {
        names[i] = alias;
        break;
      }
    }
  }
  return names;
}

TEST(DosNamesTest, AliasNumbersAreTheLowestFreeOnesWhateverTheMix) {
  // Long names sharing 5, 6 or 7 leading characters draw on shared and separate numbers
  // (one digit keeps six characters of the base, two keep five), with valid names already
  // holding some aliases, and short bases that fit whole.
  std::vector<std::string> hosts;
  for (int i = 0; i < 400; ++i) {
    hosts.push_back("abcde" + std::to_string(i % 7) + "_long_" + std::to_string(i) + ".gif");
    hosts.push_back("abcdefg_" + std::to_string(i) + ".jpeg");
    if (i % 50 == 0) hosts.push_back("ABCDE~" + std::to_string(10 + i / 50) + ".GIF");
    if (i % 40 == 0) hosts.push_back("ab" + std::to_string(i) + "..x");
  }
  hosts.push_back("ABCDE0~1.GIF");
  hosts.push_back("ABCDE0~3.GIF");
  std::sort(hosts.begin(), hosts.end());
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  const std::vector<std::string> names = MakeDosNames(hosts);
  EXPECT_EQ(names, AliasesByScanning(hosts, names));
  std::set<std::string> unique(names.begin(), names.end());
  EXPECT_EQ(unique.size(), names.size());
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
