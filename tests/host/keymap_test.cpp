// The host's keymap: host keys to the Z-100's raw key bytes, and the window's shortcuts.
#include "host/keymap.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using K = HostKey;
using A = KeyAction;

// Byte counts only when Action is Type, where 0 is a real byte, as Ctrl+Space shows; in the other
// rows it is a filler.
struct Case {
  const char* Name;
  KeyPress Press;  // key, character, shift, ctrl, alt, numlock
  A Action;
  int Byte;
};

// The helpers fill KeyPress by position, and its last four fields are all bools, so a changed
// field order would still compile and quietly test other keys.
KeyPress Plain(K key) { return {key, 0, false, false, false, false}; }
KeyPress Shifted(K key) { return {key, 0, true, false, false, false}; }
KeyPress Char(char c) { return {K::Character, c, false, false, false, false}; }
KeyPress CtrlChar(char c) { return {K::Character, c, false, true, false, false}; }
KeyPress AltChar(char c, bool shift = false) {
  return {K::Character, c, shift, false, true, false};
}
// The same key goes two ways: with NumLock off it must give its cursor byte, with it on None,
// since the digit then arrives as text input.
KeyPress Keypad(K key, bool numLock) { return {key, 0, false, false, false, numLock}; }

// None leaves a press to text input, Ignore drops it. Some bytes have two sources: Page Up's 0xE5
// is also Shift+Up, 0xA5 + 0x40, and Delete's 0xE3 is Insert's 0xA3 + 0x40. Enter keeps 13 under
// Shift. Alt+digit is 0x96 plus the digit, so Alt+9 gives 0x9F. Alt wins over Ctrl, as Ctrl+Alt+S
// shows.
const Case Cases[] = {
    // The special keys, as the Z-100 keyboard sends them.
    {"Up", Plain(K::Up), A::Type, 0xA5},
    {"Down", Plain(K::Down), A::Type, 0xA6},
    {"Right", Plain(K::Right), A::Type, 0xA7},
    {"Left", Plain(K::Left), A::Type, 0xA8},
    {"Home", Plain(K::Home), A::Type, 0xA9},
    {"Insert", Plain(K::Insert), A::Type, 0xA3},
    {"Delete", Plain(K::Delete), A::Type, 0xE3},
    {"Backspace", Plain(K::Backspace), A::Type, 8},
    {"Tab", Plain(K::Tab), A::Type, 9},
    {"Enter", Plain(K::Enter), A::Type, 13},
    {"keypad Enter", Plain(K::KeypadEnter), A::Type, 13},
    {"Escape", Plain(K::Escape), A::Type, 27},
    {"End is F0", Plain(K::End), A::Type, 0x96},
    {"F1", Plain(K::F1), A::Type, 0x97},
    {"F5", Plain(K::F5), A::Type, 0x9B},
    {"F10", Plain(K::F10), A::Type, 0xA0},
    {"F11", Plain(K::F11), A::Type, 0xA1},
    {"F12", Plain(K::F12), A::Type, 0xA2},
    {"Page Up", Plain(K::PageUp), A::Type, 0xE5},
    {"Page Down", Plain(K::PageDown), A::Type, 0xE6},
    // Shifted special keys: their byte + 0x40.
    {"Shift+F1", Shifted(K::F1), A::Type, 0xD7},
    {"Shift+F12", Shifted(K::F12), A::Type, 0xE2},
    {"Shift+End", Shifted(K::End), A::Type, 0xD6},
    {"Shift+Up", Shifted(K::Up), A::Type, 0xE5},
    {"Shift+Home", Shifted(K::Home), A::Type, 0xE9},
    {"Shift+Enter", Shifted(K::Enter), A::Type, 13},
    // Alt+digits for desktops that keep the function keys.
    {"Alt+0 is F0", AltChar('0'), A::Type, 0x96},
    {"Alt+1 is F1", AltChar('1'), A::Type, 0x97},
    {"Alt+5 is F5", AltChar('5'), A::Type, 0x9B},
    {"Alt+9 is F9", AltChar('9'), A::Type, 0x9F},
    {"Shift+Alt+1", AltChar('1', true), A::Type, 0xD7},
    // Control bytes.
    {"Ctrl+A", CtrlChar('a'), A::Type, 1},
    {"Ctrl+C is the byte 3", CtrlChar('c'), A::Type, 3},
    {"Ctrl+M", CtrlChar('m'), A::Type, 13},
    {"Ctrl+Z", CtrlChar('z'), A::Type, 26},
    {"Ctrl+[", CtrlChar('['), A::Type, 27},
    {"Ctrl+backslash", CtrlChar('\\'), A::Type, 28},
    {"Ctrl+]", CtrlChar(']'), A::Type, 29},
    {"Ctrl+Space", CtrlChar(' '), A::Type, 0},
    {"Ctrl+; has no byte", CtrlChar(';'), A::Ignore, 0},
    {"Ctrl+Up is Up", {K::Up, 0, false, true, false, false}, A::Type, 0xA5},
    // Breaks.
    {"Pause", Plain(K::Pause), A::Break, 0},
    {"Ctrl+Break", {K::Pause, 0, false, true, false, false}, A::Break, 0},
    // Characters come from text input.
    {"a", Char('a'), A::None, 0},
    {"Shift+a", {K::Character, 'a', true, false, false, false}, A::None, 0},
    {"space", Char(' '), A::None, 0},
    // The keypad: cursor keys with NumLock off, digits (text) with it on.
    {"keypad 8, NumLock off", Keypad(K::Keypad8, false), A::Type, 0xA5},
    {"keypad 2, NumLock off", Keypad(K::Keypad2, false), A::Type, 0xA6},
    {"keypad 6, NumLock off", Keypad(K::Keypad6, false), A::Type, 0xA7},
    {"keypad 4, NumLock off", Keypad(K::Keypad4, false), A::Type, 0xA8},
    {"keypad 7, NumLock off", Keypad(K::Keypad7, false), A::Type, 0xA9},
    {"keypad 1, NumLock off", Keypad(K::Keypad1, false), A::Type, 0x96},
    {"keypad 0, NumLock off", Keypad(K::Keypad0, false), A::Type, 0xA3},
    {"keypad ., NumLock off", Keypad(K::KeypadPeriod, false), A::Type, 0xE3},
    {"keypad 5, NumLock off", Keypad(K::Keypad5, false), A::Ignore, 0},
    {"keypad 8, NumLock on", Keypad(K::Keypad8, true), A::None, 0},
    // The window's own shortcuts, all with Alt; other Alt keys reach nobody.
    {"Alt+Enter", {K::Enter, 0, false, false, true, false}, A::Fullscreen, 0},
    {"Alt+keypad Enter", {K::KeypadEnter, 0, false, false, true, false}, A::Fullscreen, 0},
    {"Alt+F", AltChar('f'), A::Scaling, 0},
    {"Alt+S", AltChar('s'), A::Screenshot, 0},
    {"Alt+X", AltChar('x'), A::Ignore, 0},
    {"Alt+Up", {K::Up, 0, false, false, true, false}, A::Ignore, 0},
    {"Alt+Right", {K::Right, 0, false, false, true, false}, A::NextPicture, 0},
    {"Alt+Left", {K::Left, 0, false, false, true, false}, A::PreviousPicture, 0},
    {"Ctrl+Alt+S", {K::Character, 's', false, true, true, false}, A::Screenshot, 0},
    {"unknown key", Plain(K::Other), A::Ignore, 0},
};

TEST(Keymap, MapsEveryKeyOfTheTable) {
  for (const Case& c : Cases) {
    const KeyResult result = MapKeyPress(c.Press);
    // The casts to int make a failure print numbers; a byte would otherwise print as a character.
    EXPECT_EQ(int(result.Action), int(c.Action)) << c.Name;
    if (c.Action == A::Type) {
      EXPECT_EQ(int(result.Byte), c.Byte) << c.Name;
    }
  }
}

TEST(Keymap, EveryFunctionKeyInOrder) {
  for (int n = 0; n < 12; ++n) {
    // Counting up from F1 needs F1 to F12 to stay consecutive in HostKey. The bytes run on without
    // a gap too, from 0x97 to 0x97 + 11 = 0xA2.
    const KeyResult result = MapKeyPress(Plain(HostKey(int(K::F1) + n)));
    EXPECT_EQ(int(result.Byte), 0x97 + n) << "F" << n + 1;
  }
}

TEST(Keymap, EveryCtrlLetter) {
  // The letter's place in the alphabet is its byte: 'c' - 'a' + 1 = 3, and 'z' gives 26.
  for (char c = 'a'; c <= 'z'; ++c) EXPECT_EQ(int(MapKeyPress(CtrlChar(c)).Byte), c - 'a' + 1) << c;
}

// Space and tilde are the ends of the accepted range; 0x7F just above it, control characters and
// bytes from 0x80 up are dropped one by one, so the plain letter between two accented ones
// survives. The euro literal is split because the 5 would otherwise be read as part of the hex
// escape.
TEST(Keymap, TextInputTypesPrintableAsciiOnly) {
  const struct {
    const char* Text;
    std::string Bytes;
  } cases[] = {
      {"a", "a"},
      {"Hello, World!", "Hello, World!"},
      {" ~", " ~"},
      {"\x7f", ""},
      {"\t\r", ""},
      {"\xC3\xA9t\xC3\xA9", "t"},  // accented letters have no Z-100 key
      {"\xE2\x82\xAC"
       "5",
       "5"},  // nor the euro sign
  };
  for (const auto& c : cases) EXPECT_EQ(TextInputBytes(c.Text), c.Bytes) << c.Text;
}

TEST(Keymap, HelpTextNamesTheShortcuts) {
  const std::string text = WindowKeymapText();
  for (const char* part :
       {"Alt+Enter", "Alt+F", "Alt+S", "Ctrl+C", "F0", "End", "Alt+1", "Alt+Right", "Alt+Left"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
}

// A file that cannot be opened reads as empty text, which then fails the caller's comparison or
// its search for a heading.
std::string SourceFile(const char* name) {
  std::ifstream in(std::string(PICTORA_SOURCE_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The indented block after the line that begins with heading, up to the next blank line.
std::string BlockAfter(const std::string& text, const std::string& heading) {
  // The newline in front ties the heading to the start of a line, so the same words inside a
  // sentence don't match.
  const size_t at = text.find("\n" + heading);
  if (at == std::string::npos) return "";
  // The search starts at the newline just before the heading, so a blank line above the heading is
  // not taken for the one below it.
  const size_t start = text.find("\n\n", at) + 2;
  // The + 1 keeps the newline of the block's last line, which the generated table has as well.
  return text.substr(start, text.find("\n\n", start) - start + 1);
}

// The table of a manual's section, rebuilt from the key table as scdoc writes it.
std::string ManualTable(KeyHelp which) {
  // The comparison is exact, so the column titles and the spacing here must match the manual
  // character for character.
  std::string out = "[[ *Key*\n:[ *Sends*\n";
  for (const HostKeyEntry& entry : HostKeyTable) {
    const char* does = which == KeyHelp::Window ? entry.Window : entry.Terminal;
    // A null text means the key has no entry for this front-end, so it gets no row in that
    // section.
    if (!does) continue;
    std::string escaped;
    // A backslash is scdoc's escape character, so the manual has to write it twice to show one.
    for (const char* c = does; *c; ++c)
      escaped += *c == '\\' ? std::string("\\\\") : std::string(1, *c);
    out += std::string("|  ") + entry.Keys + "\n:  " + escaped + "\n";
  }
  return out;
}

// A change to HostKeyTable fails here until the README and the manual's source carry the same rows
// in the same order.
TEST(Keymap, TheReadmeAndTheManualListTheKeyTable) {
  const std::string readme = SourceFile("README.md");
  EXPECT_EQ(BlockAfter(readme, "Keys in the window (raw"), KeyTableLines(KeyHelp::Window, "    "));
  EXPECT_EQ(BlockAfter(readme, "Keys in the terminal (raw"),
            KeyTableLines(KeyHelp::Terminal, "    "));
  const std::string manual = SourceFile("packaging/pictora.1.scd.in");
  // Spelling out std::pair turns both headings into plain pointers; the list needs elements of one
  // type, and the literals differ in length.
  for (const auto& [heading, which] : {std::pair{"# KEYS IN THE WINDOW", KeyHelp::Window},
                                       std::pair{"# KEYS IN THE TERMINAL", KeyHelp::Terminal}}) {
    const size_t section = manual.find(heading);
    // Stops before a missing heading or table is used as a position; substr would throw on npos.
    ASSERT_NE(section, std::string::npos) << heading;
    // Searching from the section's start keeps the second heading from finding the first section's
    // table again.
    const size_t table = manual.find("[[ *Key*", section);
    ASSERT_NE(table, std::string::npos) << heading;
    EXPECT_EQ(manual.substr(table, manual.find("\n\n", table) - table + 1), ManualTable(which))
        << heading;
  }
}

TEST(Keymap, TheHelpLinesFitEightyColumns) {
  for (const KeyHelp which : {KeyHelp::Window, KeyHelp::Terminal}) {
    // No indent is passed, so the limit holds for the default layout, not for the README's lines
    // with their four extra spaces. Exactly 80 characters still pass, the newline not counted.
    std::stringstream lines(KeyTableLines(which));
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  }
}

}  // namespace
