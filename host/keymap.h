// The host's keymap, one for every front-end (window, terminal, web page): what a key
// pressed on the host's keyboard sends to the Z-100.
//
// Characters come from the host's text input, so any layout types what its keys show;
// only the keys without a character of their own (and Ctrl and Alt combinations) are
// mapped here, each to the raw byte the Z-100 keyboard sends for it. Host shortcuts all
// carry Alt, so every plain key reaches the machine.
//
// Raw bytes: F0 96, F1-F12 97-A2 (shifted D6, D7-E2), INS A3, Up A5, Down A6, Right A7,
// Left A8, Home A9 (shifted E5-E9), DEL E3.
//
// Header only and free of any front-end's library, so the help text and the tests use it
// without one.
#pragma once

#include <cstdint>
#include <string>

enum class HostKey : uint8_t {
  Other,      // a key this map does not know
  Character,  // a key with a character: KeyPress::Character names it (unshifted, lower case)
  Up,
  Down,
  Right,
  Left,
  Home,
  End,
  Insert,
  Delete,
  PageUp,
  PageDown,
  Backspace,
  Tab,
  Enter,
  KeypadEnter,
  Escape,
  Pause,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Keypad0,
  Keypad1,
  Keypad2,
  Keypad3,
  Keypad4,
  Keypad5,
  Keypad6,
  Keypad7,
  Keypad8,
  Keypad9,
  KeypadPeriod,
};

struct KeyPress {
  HostKey Key;
  char Character;  // HostKey::Character only
  bool Shift, Ctrl, Alt, NumLock;
};

enum class KeyAction : uint8_t {
  None,             // not taken here: the text input event that follows types it
  Type,             // the raw byte Byte goes to the machine
  Break,            // Ctrl-Break
  Ignore,           // taken, and nothing happens (its text input is dropped too)
  Fullscreen,       // Alt+Enter
  Scaling,          // Alt+F: the next scaling mode
  Screenshot,       // Alt+S
  NextPicture,      // Alt+Right: the next picture of the list
  PreviousPicture,  // Alt+Left: the previous one
};

struct KeyResult {
  KeyAction Action;
  uint8_t Byte;
};

inline constexpr uint8_t RawF0 = 0x96;
inline constexpr uint8_t RawF1 = 0x97;           // to 0xA2 for F12
inline constexpr uint8_t RawShiftOffset = 0x40;  // a shifted special key sends its byte + 0x40

inline KeyResult MapKeyPress(const KeyPress& press) {
  const auto type = [](int byte) { return KeyResult{KeyAction::Type, uint8_t(byte)}; };
  const int shift = press.Shift ? RawShiftOffset : 0;
  const HostKey key = press.Key;
  const char c = press.Character;

  if (key == HostKey::Pause) return {KeyAction::Break, 0};

  if (press.Alt) {
    if (key == HostKey::Enter || key == HostKey::KeypadEnter) return {KeyAction::Fullscreen, 0};
    if (key == HostKey::Right) return {KeyAction::NextPicture, 0};
    if (key == HostKey::Left) return {KeyAction::PreviousPicture, 0};
    if (key == HostKey::Character) {
      if (c == 'f') return {KeyAction::Scaling, 0};
      if (c == 's') return {KeyAction::Screenshot, 0};
      // For desktops that keep the function keys to themselves: Alt+0 is F0, Alt+1 F1 ...
      if (c >= '0' && c <= '9') return type(RawF0 + (c - '0') + shift);
    }
    return {KeyAction::Ignore, 0};
  }

  if (key == HostKey::Character) {
    if (!press.Ctrl) return {KeyAction::None, 0};
    if (c >= 'a' && c <= 'z') return type(c - 'a' + 1);  // Ctrl+C is 3: DOS makes it a break
    switch (c) {
      case ' ':
      case '2': return type(0);  // Ctrl+@
      case '[': return type(27);
      case '\\': return type(28);
      case ']': return type(29);
      case '6': return type(30);  // Ctrl+^
      case '-': return type(31);  // Ctrl+_
      default: return {KeyAction::Ignore, 0};
    }
  }

  // The keypad's cursor keys while NumLock is off; with it on its digits are text.
  if (key >= HostKey::Keypad0 && key <= HostKey::KeypadPeriod) {
    if (press.NumLock) return {KeyAction::None, 0};
    constexpr HostKey Cursor[] = {HostKey::Insert,   HostKey::End,   HostKey::Down,
                                  HostKey::PageDown, HostKey::Left,  HostKey::Other,
                                  HostKey::Right,    HostKey::Home,  HostKey::Up,
                                  HostKey::PageUp,   HostKey::Delete};
    const HostKey mapped = Cursor[int(key) - int(HostKey::Keypad0)];
    if (mapped == HostKey::Other) return {KeyAction::Ignore, 0};
    KeyPress cursor = press;
    cursor.Key = mapped;
    return MapKeyPress(cursor);
  }

  if (key >= HostKey::F1 && key <= HostKey::F12)
    return type(RawF1 + (int(key) - int(HostKey::F1)) + shift);

  switch (key) {
    case HostKey::Up: return type(0xA5 + shift);
    case HostKey::Down: return type(0xA6 + shift);
    case HostKey::Right: return type(0xA7 + shift);
    case HostKey::Left: return type(0xA8 + shift);
    case HostKey::Home: return type(0xA9 + shift);
    case HostKey::End: return type(RawF0 + shift);
    case HostKey::Insert: return type(0xA3);
    case HostKey::Delete: return type(0xE3);
    case HostKey::PageUp: return type(0xE5);
    case HostKey::PageDown: return type(0xE6);
    case HostKey::Backspace: return type(8);
    case HostKey::Tab: return type(9);
    case HostKey::Enter:
    case HostKey::KeypadEnter: return type(13);
    case HostKey::Escape: return type(27);
    default: return {KeyAction::Ignore, 0};
  }
}

// The bytes a text input event types: printable ASCII only; anything else (other scripts,
// accented letters) has no key on the Z-100 and is dropped.
inline std::string TextInputBytes(const char* utf8) {
  std::string bytes;
  for (const char* p = utf8; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 32 && c <= 126) bytes += char(c);
  }
  return bytes;
}

// The one table of keys, as --help, the README and the manual list them (a test holds
// those to it): what a key does in the window (the page's are the window's) and in the
// terminal, null where that front-end has no such key.
struct HostKeyEntry {
  const char* Keys;
  const char* Window;
  const char* Terminal;
};

inline constexpr HostKeyEntry HostKeyTable[] = {
    {"characters", "typed as the desktop's layout shows them (ASCII 32-126)",
     "ASCII 32-126 as typed"},
    {"arrows, Home", "the cursor keys (A5-A9); with Shift E5-E9",
     "the cursor keys (A5-A9); with Shift E5-E9"},
    {"End, Alt+0", "F0 (96), which quits the viewer; with Shift D6",
     "F0 (96), which quits the viewer; with Shift D6"},
    {"F1 ... F12", "F1 ... F12 (97-A2); with Shift D7-E2", "F1 ... F12 (97-A2); with Shift D7-E2"},
    {"Alt+1 ... Alt+9", "F1 ... F9, for desktops that keep the function keys",
     "F1 ... F9, for terminals that keep the function keys"},
    {"Insert, Delete", "INS (A3), DEL (E3); Page Up/Down E5/E6",
     "INS (A3), DEL (E3); Page Up/Down E5/E6"},
    {"Backspace Tab Esc", "8, 9, 27; Enter and keypad Enter 13",
     "8, 9, 27 (Esc alone, after a short pause); Enter 13"},
    {"keypad, NumLock off", "the cursor keys", nullptr},
    {"Ctrl+A ... Ctrl+Z", "control bytes 1-26; Ctrl+[ \\ ] 27-29", "control bytes 1-26"},
    {"Ctrl+C, Ctrl+Break", "a user break (Pause too); so is closing the window (exit code 35)",
     "a user break (exit code 35)"},
    {"Alt+Right, Alt+Left",
     "the next, the previous picture of the list, from the list or from a picture: Esc, the "
     "moves and Enter are typed as a user would; the bell at either end and at the "
     "directory prompt",
     "the next, the previous picture of the list, as in the window"},
    {"Alt+Enter", "full screen on and off", nullptr},
    {"Alt+F", "scaling: sharp, integer, stretch", nullptr},
    {"Alt+S",
     "screenshots into the capture folder: pictora-YYYYMMDD-HHMMSS.png (the display) and "
     "pictora-YYYYMMDD-HHMMSS-4x3.png (the screen as seen)",
     "screenshots into the capture folder, as in the window"},
};

enum class KeyHelp : uint8_t { Window, Terminal };

// The table's keys of one front-end, a key a line, what it does wrapped to 80 columns,
// each line begun with indent.
inline std::string KeyTableLines(KeyHelp which, const std::string& indent = "  ") {
  constexpr size_t KeyColumn = 22, Width = 80;
  std::string out;
  for (const HostKeyEntry& entry : HostKeyTable) {
    const char* does = which == KeyHelp::Window ? entry.Window : entry.Terminal;
    if (!does) continue;
    std::string line = indent + entry.Keys;
    line.resize(std::max(line.size() + 1, indent.size() + KeyColumn), ' ');
    const size_t start = line.size();
    std::string word;
    std::string words = does;
    words += ' ';
    for (char c : words) {
      if (c != ' ') {
        word += c;
        continue;
      }
      if (line.size() > start && line.size() + 1 + word.size() > Width) {
        out += line + "\n";
        line = std::string(start, ' ');
      } else if (line.size() > start) {
        line += ' ';
      }
      line += word;
      word.clear();
    }
    out += line + "\n";
  }
  return out;
}

// For the usage text.
inline std::string WindowKeymapText() {
  return "Keys in the window and the web page (raw Z-100 key bytes in hex):\n" +
         KeyTableLines(KeyHelp::Window);
}
