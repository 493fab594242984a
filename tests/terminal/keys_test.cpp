// The terminal's keyboard: what terminals send for their keys, to the Z-100's raw bytes.
#include "host/terminal/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The bytes typed (Break as -1, Screenshot as -2, the next and previous picture as -3 and
// -4) after feeding input and, when it ends
// waiting, the Esc timeout.
std::vector<int> Typed(const std::string& input, TermKeys* state = nullptr) {
  TermKeys local;
  TermKeys& keys = state ? *state : local;
  if (!state) TermKeysReset(keys);
  std::vector<KeyResult> out;
  for (char c : input) FeedTermKeys(keys, uint8_t(c), out);
  if (TermKeysWaiting(keys)) ExpireTermKeys(keys, out);
  std::vector<int> bytes;
  for (const KeyResult& r : out) {
    if (r.Action == KeyAction::Type) bytes.push_back(r.Byte);
    if (r.Action == KeyAction::Break) bytes.push_back(-1);
    if (r.Action == KeyAction::Screenshot) bytes.push_back(-2);
    if (r.Action == KeyAction::NextPicture) bytes.push_back(-3);
    if (r.Action == KeyAction::PreviousPicture) bytes.push_back(-4);
  }
  return bytes;
}

struct Case {
  const char* Name;
  const char* Input;
  std::vector<int> Bytes;
};

const Case Cases[] = {
    // Characters and control bytes.
    {"letters", "aZ~ ", {'a', 'Z', '~', ' '}},
    {"Enter", "\r", {13}},
    {"Ctrl+J", "\n", {10}},
    {"Tab", "\t", {9}},
    {"Backspace as DEL", "\x7f", {8}},
    {"Backspace as Ctrl+H", "\b", {8}},
    {"Ctrl+C is byte 3, the break DOS sees", "\x03", {3}},
    {"Ctrl+A, Ctrl+Z", "\x01\x1a", {1, 26}},
    {"Esc alone, after the timeout", "\x1b", {27}},
    {"two Escs", "\x1b\x1b", {27, 27}},
    {"UTF-8 has no key", "\xc3\xa9x\xe2\x82\xac", {'x'}},
    // xterm: CSI and SS3, modifiers as 1 + shift 1, alt 2, ctrl 4.
    {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {0xA5, 0xA6, 0xA7, 0xA8}},
    {"application arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {0xA5, 0xA6, 0xA7, 0xA8}},
    {"Home and End", "\x1b[H\x1b[F\x1bOH\x1bOF", {0xA9, 0x96, 0xA9, 0x96}},
    {"Shift+Up, Shift+Home, Shift+End", "\x1b[1;2A\x1b[1;2H\x1b[1;2F", {0xE5, 0xE9, 0xD6}},
    {"Ctrl+Right is Right", "\x1b[1;5C", {0xA7}},
    {"F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0x97, 0x98, 0x99, 0x9A}},
    {"Shift+F1, old Shift+F2", "\x1b[1;2P\x1bO2Q", {0xD7, 0xD8}},
    {"F5-F12",
     "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     {0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0xA1, 0xA2}},
    {"Shift+F5, Shift+F12", "\x1b[15;2~\x1b[24;2~", {0xDB, 0xE2}},
    {"Alt+Up has no byte", "\x1b[1;3A", {}},
    {"Alt+Right and Alt+Left: the next and previous picture", "\x1b[1;3C\x1b[1;3D", {-3, -4}},
    {"the same as Esc before the arrow", "\x1b\x1b[C\x1b\x1bOD", {-3, -4}},
    {"Shift+Tab", "\x1b[Z", {9}},
    {"keypad Enter and digits", "\x1bOM\x1bOp\x1bOy\x1bOn", {13, '0', '9', '.'}},
    // VT220 editing keys.
    {"Insert Delete PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0xA3, 0xE3, 0xE5, 0xE6}},
    {"Find/Home and Select/End", "\x1b[1~\x1b[4~", {0xA9, 0x96}},
    // rxvt.
    {"rxvt F1-F4 and Home/End",
     "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[7~\x1b[8~",
     {0x97, 0x98, 0x99, 0x9A, 0xA9, 0x96}},
    {"rxvt Shift+Up, Shift+Home, Shift+F5", "\x1b[a\x1b[7$\x1b[15$", {0xE5, 0xE9, 0xDB}},
    {"rxvt Ctrl+arrows, Ctrl+F1", "\x1bOa\x1bOd\x1b[11^", {0xA5, 0xA8, 0x97}},
    {"F13-F20 are Shift+F3-F10", "\x1b[25~\x1b[34~", {0xD9, 0xE0}},
    // The Linux console.
    {"console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {0x97, 0x98, 0x99, 0x9A, 0x9B}},
    // Alt is an Esc before the key; Alt+digit is the function key, as in the window.
    {"Alt+0 is F0, Alt+5 F5", "\x1b\x30\x1b\x35", {0x96, 0x9B}},
    {"Alt+letter has no byte", "\x1bx", {}},
    {"Alt+S and Alt+Shift+S are the screenshot", "\x1bs\x1bS", {-2, -2}},
    {"Alt+Enter (full screen) is the terminal's own", "\x1b\r", {}},
    {"Esc, then Alt+Up", "\x1b\x1b\x1b[A", {27}},
    {"Esc then a sequence", "\x1b\x1b[A", {}},
    // A sequence broken off by another starts afresh.
    {"an Esc inside a sequence", "\x1b[1\x1b[B", {0xA6}},
    // Answers of the terminal type nothing.
    {"device attributes", "\x1b[?62;4;22cq", {'q'}},
    {"cell size", "\x1b[6;20;10tq", {'q'}},
    {"kitty reply", "\x1b_Gi=31;OK\x1b\\q", {'q'}},
    {"kitty error reply", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\q", {'q'}},
    {"unknown CSI", "\x1b[200~\x1b[?1;2$yq", {'q'}},
};

TEST(TermKeysTest, SequencesGiveTheWindowsRawBytes) {
  for (const Case& c : Cases) EXPECT_EQ(Typed(c.Input), c.Bytes) << c.Name;
}

TEST(TermKeysTest, NulAndTheOtherControlCharacters) {
  // Ctrl+@ 0, Ctrl+\ 28, Ctrl+] 29, Ctrl+^ 30, Ctrl+_ 31 (the table above cannot hold NUL).
  EXPECT_EQ(Typed(std::string("\0\x1c\x1d\x1e\x1f", 5)), (std::vector<int>{0, 28, 29, 30, 31}));
}

TEST(TermKeysTest, EscWaitsForTheRestOfItsSequence) {
  TermKeys keys;
  TermKeysReset(keys);
  std::vector<KeyResult> out;
  FeedTermKeys(keys, 27, out);
  EXPECT_TRUE(TermKeysWaiting(keys));
  EXPECT_TRUE(out.empty());
  // The rest comes later, in another read: still one key.
  FeedTermKeys(keys, '[', out);
  EXPECT_TRUE(TermKeysWaiting(keys));
  FeedTermKeys(keys, 'B', out);
  EXPECT_FALSE(TermKeysWaiting(keys));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Byte, 0xA6);
  // Half a sequence that never ends types nothing.
  out.clear();
  FeedTermKeys(keys, 27, out);
  FeedTermKeys(keys, '[', out);
  FeedTermKeys(keys, '1', out);
  ExpireTermKeys(keys, out);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(TermKeysWaiting(keys));
  EXPECT_EQ(Typed("x", &keys), std::vector<int>{'x'});
}

TEST(TermKeysTest, AnswersAreReported) {
  struct Report {
    const char* Input;
    bool Attributes, Sixel, Kitty;
    int Width, Height;
  };
  const Report reports[] = {
      {"\x1b[?62;4;22c", true, true, false, 0, 0},  // a VT340: sixel
      {"\x1b[?1;2c", true, false, false, 0, 0},     // a VT100, as tmux answers
      {"\x1b[?64;14c", true, false, false, 0, 0},   // 14 is not 4
      {"\x1b_Gi=31;OK\x1b\\\x1b[?62c", true, false, true, 0, 0},
      {"\x1b_Gi=31;EINVAL:bad\x1b\\", false, false, false, 0, 0},
      {"\x1b[6;13;6t", false, false, false, 6, 13},
      {"\x1b[4;600;800t", false, false, false, 0, 0},  // the window's size, not the cell's
  };
  for (const Report& r : reports) {
    TermKeys keys;
    TermKeysReset(keys);
    EXPECT_TRUE(Typed(r.Input, &keys).empty()) << r.Input + 1;
    EXPECT_EQ(keys.Reports.DeviceAttributes, r.Attributes) << r.Input + 1;
    EXPECT_EQ(keys.Reports.Sixel, r.Sixel) << r.Input + 1;
    EXPECT_EQ(keys.Reports.KittyGraphics, r.Kitty) << r.Input + 1;
    EXPECT_EQ(keys.Reports.CellWidth, r.Width) << r.Input + 1;
    EXPECT_EQ(keys.Reports.CellHeight, r.Height) << r.Input + 1;
  }
}

TEST(TermKeysTest, KeysAroundAnAnswerAreKept) {
  EXPECT_EQ(Typed("a\x1b[?62;4cb\x1b[A"), (std::vector<int>{'a', 'b', 0xA5}));
}

}  // namespace
