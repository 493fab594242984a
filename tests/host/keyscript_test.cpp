/*
 * Checks how a key script, plain characters mixed with tokens in angle brackets, becomes a list of
 * ScriptToken entries, and how loading one readies a player. ParseKeyScript is run over tables of
 * accepted and refused scripts; LoadKeyScript is then checked for the rewound position and the
 * resolved capture paths. The tests share no changing state, so they can run in any order.
 */
#include "host/keyscript.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

struct KeyCase {
  const char* Script;
  uint8_t Byte;
};

// Every named token, the escapes and a few plain characters, each alone.
const KeyCase KeyCases[] = {
    {"a", 'a'},       {"Z", 'Z'},       {">", '>'},        {" ", ' '},       {"<Enter>", 13},
    {"<Esc>", 27},    {"<BS>", 8},      {"<Tab>", 9},      {"<Space>", 32},  {"<lt>", '<'},
    {"<Up>", 0xA5},   {"<Down>", 0xA6}, {"<Right>", 0xA7}, {"<Left>", 0xA8}, {"<Home>", 0xA9},
    {"<Ins>", 0xA3},  {"<Del>", 0xE3},  {"<F0>", 0x96},    {"<F1>", 0x97},   {"<F2>", 0x98},
    {"<F3>", 0x99},   {"<F4>", 0x9A},   {"<F5>", 0x9B},    {"<F6>", 0x9C},   {"<F7>", 0x9D},
    {"<F8>", 0x9E},   {"<F9>", 0x9F},   {"<F10>", 0xA0},   {"<F11>", 0xA1},  {"<F12>", 0xA2},
    {"<0x00>", 0x00}, {"<0x41>", 0x41}, {"<0xff>", 0xFF},  {"<0XE3>", 0xE3}, {"<0x7>", 0x07},
};

// A hex token takes one or two digits in either case, so <0x7> gives 7 and <0XE3> gives 0xE3.
TEST(KeyScriptParse, EachTokenIsItsKeyByte) {
  for (const KeyCase& c : KeyCases) {
    std::vector<ScriptToken> tokens;
    std::string error;
    ASSERT_TRUE(ParseKeyScript(c.Script, tokens, &error)) << c.Script << ": " << error;
    // This has to stop the test on failure, because tokens[0] is read next and an empty vector has
    // no such element.
    ASSERT_EQ(tokens.size(), 1u) << c.Script;
    EXPECT_EQ(tokens[0].Kind, ScriptToken::Key) << c.Script;
    EXPECT_EQ(tokens[0].Byte, c.Byte) << c.Script;
  }
}

TEST(KeyScriptParse, MixedScriptKeepsOrderAndCaptures) {
  std::vector<ScriptToken> tokens;
  std::string error;
  ASSERT_TRUE(ParseKeyScript("ab<Enter><shot:out/a b.png>c<lt>d<text:t.txt><Ctrl-C><view:->",
                             tokens, &error))
      << error;
  // Ten tokens: a, b, Enter, shot, c, the escaped <, d, text, Ctrl-C and view.
  ASSERT_EQ(tokens.size(), 10u);
  const ScriptToken::TokenKind kinds[] = {
      ScriptToken::Key, ScriptToken::Key, ScriptToken::Key,  ScriptToken::Shot,  ScriptToken::Key,
      ScriptToken::Key, ScriptToken::Key, ScriptToken::Text, ScriptToken::Break, ScriptToken::View};
  for (size_t i = 0; i < tokens.size(); ++i) EXPECT_EQ(tokens[i].Kind, kinds[i]) << i;
  EXPECT_EQ(tokens[0].Byte, 'a');
  EXPECT_EQ(tokens[2].Byte, 13);
  EXPECT_EQ(tokens[3].Path, "out/a b.png");
  EXPECT_EQ(tokens[5].Byte, '<');
  EXPECT_EQ(tokens[6].Byte, 'd');
  EXPECT_EQ(tokens[7].Path, "t.txt");
  EXPECT_EQ(tokens[8].Byte, 3);  // Ctrl-C as DOS sees it
  EXPECT_EQ(tokens[9].Path, "-");

  // The vector still holds the ten tokens from above, so finding it empty shows that a parse
  // replaces old contents instead of appending.
  ASSERT_TRUE(ParseKeyScript("", tokens, &error));
  EXPECT_TRUE(tokens.empty());
}

// Names are matched by case, so <enter> is refused although <Enter> is a key. An unterminated
// token is reported from its < to the end of the script.
TEST(KeyScriptParse, RefusesUnknownAndUnterminatedTokensNamingThem) {
  const struct {
    const char* Script;
    const char* Named;
  } cases[] = {
      {"ab<Bogus>", "<Bogus>"}, {"<enter>", "<enter>"}, {"<>", "<>"},
      {"<0x>", "<0x>"},         {"<0x123>", "<0x123>"}, {"<0xZZ>", "<0xZZ>"},
      {"<shot:>", "<shot:>"},   {"<text:>", "<text:>"}, {"<view:>", "<view:>"},
      {"<F13>", "<F13>"},       {"x<Enter", "<Enter"},  {"<", "<"},
      {"<Ctrl-D>", "<Ctrl-D>"},
  };
  for (const auto& c : cases) {
    std::vector<ScriptToken> tokens;
    std::string error;
    EXPECT_FALSE(ParseKeyScript(c.Script, tokens, &error)) << c.Script;
    EXPECT_NE(error.find(c.Named), std::string::npos) << c.Script << " -> " << error;
  }
}

TEST(KeyScriptLoad, CapturePathsBecomeRelativeToTheStartDirectory) {
  KeyScriptPlayer player;
  // A nonzero start makes the reset to 0 visible.
  player.Next = 5;
  std::string error;
  ASSERT_TRUE(LoadKeyScript(player, "<shot:a.png>k<text:/abs/t.txt><view:->", &error)) << error;
  ASSERT_EQ(player.Tokens.size(), 4u);
  EXPECT_EQ(player.Next, 0u);
  EXPECT_EQ(std::filesystem::path(player.Tokens[0].Path),
            std::filesystem::current_path() / "a.png");
  EXPECT_EQ(player.Tokens[2].Path, "/abs/t.txt");
  EXPECT_EQ(player.Tokens[3].Path, "-");  // the standard output stays itself
  EXPECT_FALSE(LoadKeyScript(player, "<nope>", &error));
}

}  // namespace
