// Names from the host as every message prints them: nothing a terminal obeys gets through.
#include "host/printable.h"

#include <gtest/gtest.h>

#include "host/report.h"

namespace {

TEST(PrintableText, ControlBytesAndBrokenUtf8AreEscapedTheRestKept) {
  const struct {
    std::string In, Out, Ascii;
  } cases[] = {
      {"sunset.gif", "sunset.gif", "sunset.gif"},
      {"\x1b]2;owned\x07\x1b[2J.gif", "\\x1b]2;owned\\x07\\x1b[2J.gif",
       "\\x1b]2;owned\\x07\\x1b[2J.gif"},
      {"a\nb\rc\td\x7f", "a\\x0ab\\x0dc\\x09d\\x7f", "a\\x0ab\\x0dc\\x09d\\x7f"},
      {std::string("nul\0here", 8), "nul\\x00here", "nul\\x00here"},
      {"r\xc3\xa9sum\xc3\xa9", "r\xc3\xa9sum\xc3\xa9", "r\\xc3\\xa9sum\\xc3\\xa9"},  // é kept
      {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80",
       "\\xe2\\x82\\xac \\xf0\\x9f\\x98\\x80"},
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J", "\\xc2\\x9b2J"},  // C1 CSI as UTF-8
      {"\x9b"
       "2J",
       "\\x9b2J", "\\x9b2J"},  // and as a lone byte
      {"bad\xff\xfe", "bad\\xff\\xfe", "bad\\xff\\xfe"},
      {"cut\xe2\x82", "cut\\xe2\\x82", "cut\\xe2\\x82"},                     // a sequence cut short
      {"\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},                              // an overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},                // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PrintableText(c.In), c.Out) << c.In;
    EXPECT_EQ(PrintableText(c.In, true), c.Ascii) << c.In;
  }
}

TEST(PrintableText, EveryHostMessageGoesThroughIt) {
  EXPECT_EQ(HostErrorLine("cannot write /tmp/\x1b[2J.png: No space"),
            "pictora: cannot write /tmp/\\x1b[2J.png: No space");
}

}  // namespace
