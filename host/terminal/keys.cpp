/*
 * Decodes a terminal's byte stream with a state machine that takes one byte per call and keeps its
 * place in TermKeys between calls. Ground and AfterEscape choose a stage, the stages collect bytes
 * in Buffer, and the byte that ends a sequence hands Buffer to FinishCsi, FinishSs3 or EndString.
 * Keys then go through the host's keymap to the caller's list, except plain printable characters,
 * which are typed directly, while the terminal's answers go to Reports. An Esc alone looks like
 * the start of a sequence, so the caller has to watch the time and call ExpireTermKeys when input
 * stops.
 */
#include "host/terminal/keys.h"

#include <cctype>
#include <charconv>

namespace {

using Stage = TermKeys::Stage;

// Results without effect end here, so the caller's list holds just what it has to act on.
void Emit(const KeyResult& result, std::vector<KeyResult>& out) {
  if (result.Action != KeyAction::None && result.Action != KeyAction::Ignore) out.push_back(result);
}

KeyPress Press(HostKey key, bool shift, bool ctrl, bool alt) {
  KeyPress press{};
  press.Key = key;
  press.Shift = shift;
  press.Ctrl = ctrl;
  press.Alt = alt;
  press.NumLock = true;  // a terminal's keypad sends its digits as text
  return press;
}

// A special key with xterm's modifier parameter (1 + shift 1, alt 2, ctrl 4; 0 or 1 none).
void EmitSpecial(HostKey key, int modifiers, bool alt, std::vector<KeyResult>& out) {
  // The parameter is one more than a bit mask: 5 gives 4, Ctrl alone, and 6 gives 5, Shift and
  // Ctrl. 0 and 1 both give no modifier.
  const int m = modifiers > 1 ? modifiers - 1 : 0;
  // Alt may come from an Esc in front or from bit 2 of the parameter; either is enough.
  Emit(MapKeyPress(Press(key, m & 1, m & 4, alt || (m & 2))), out);
}

// A character key: printable ASCII types itself; control bytes are Ctrl and a character,
// as the window's keymap names them.
void EmitCharacter(uint8_t byte, bool alt, std::vector<KeyResult>& out) {
  KeyPress press = Press(HostKey::Character, false, false, alt);
  switch (byte) {
    case 8:
    case 127: press.Key = HostKey::Backspace; break;
    case 9: press.Key = HostKey::Tab; break;
    case 13: press.Key = HostKey::Enter; break;
    case 27: press.Key = HostKey::Escape; break;
    case 0: press.Ctrl = true, press.Character = ' '; break;
    case 28: press.Ctrl = true, press.Character = '\\'; break;
    case 29: press.Ctrl = true, press.Character = ']'; break;
    case 30: press.Ctrl = true, press.Character = '6'; break;
    case 31: press.Ctrl = true, press.Character = '-'; break;
    default:
      if (byte < 32) {
        press.Ctrl = true;
        // Byte 3 becomes 'a' + 2, Ctrl+C. Tab, Enter, Backspace and Esc share this range and were
        // picked out above; byte 10 was not, so it counts as Ctrl+J.
        press.Character = char('a' + byte - 1);
      } else if (!alt) {
        // Without Alt the byte is already what the machine should get, so it skips the keymap.
        out.push_back({KeyAction::Type, byte});
        return;
      } else {
        // The keymap names characters unshifted: Alt+S is the screenshot whichever case.
        press.Shift = std::isupper(byte);
        press.Character = char(std::tolower(byte));
      }
  }
  Emit(MapKeyPress(press), out);
}

// The numbers of a parameter string "a;b;c", missing ones as 0.
std::vector<int> Numbers(const std::string& text) {
  // The list starts with one 0, so callers may read the first and last number even when the text
  // is empty.
  std::vector<int> numbers(1, 0);
  for (char c : text) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9' && numbers.back() < 10000) {
      // A number takes no more digits once it reaches 10000, which keeps it at 99999 or less and
      // the int from overflowing on long input.
      numbers.back() = numbers.back() * 10 + (c - '0');
    }
  }
  return numbers;
}

// CSI n ~ (and rxvt's n $, n ^, n @): VT220 numbers of the editing and function keys.
HostKey TildeKey(int n, bool* shift) {
  *shift = false;
  // The numbering has gaps at 16 and 22, so F1 to F5 and F6 to F10 are computed in two runs: 15
  // gives F1 + 4 = F5 and 21 gives F6 + 4 = F10. This needs the HostKey function keys to stay
  // consecutive.
  switch (n) {
    case 1:
    case 7: return HostKey::Home;
    case 2: return HostKey::Insert;
    case 3: return HostKey::Delete;
    case 4:
    case 8: return HostKey::End;
    case 5: return HostKey::PageUp;
    case 6: return HostKey::PageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return HostKey(int(HostKey::F1) + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return HostKey(int(HostKey::F6) + n - 17);
    case 23: return HostKey::F11;
    case 24: return HostKey::F12;
    default: break;
  }
  // F13 to F20, which rxvt and the Linux console send for Shift+F3 to Shift+F10.
  constexpr int Shifted[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 8; ++i) {
    if (Shifted[i] == n) {
      *shift = true;
      // For example 28 stands at index 2, giving F5 with shift set.
      return HostKey(int(HostKey::F3) + i);
    }
  }
  return HostKey::Other;
}

// CSI and SS3 sequences share these final letters, so both finishers look them up here; Other
// tells them to drop the sequence.
HostKey LetterKey(char final) {
  switch (final) {
    case 'A': return HostKey::Up;
    case 'B': return HostKey::Down;
    case 'C': return HostKey::Right;
    case 'D': return HostKey::Left;
    case 'H': return HostKey::Home;
    case 'F': return HostKey::End;
    case 'P': return HostKey::F1;
    case 'Q': return HostKey::F2;
    case 'R': return HostKey::F3;
    case 'S': return HostKey::F4;
    default: return HostKey::Other;
  }
}

void TakeReport(TermKeys& keys, char final) {
  const std::string& text = keys.Buffer;
  if (final == 'c' && !text.empty() && text[0] == '?') {
    keys.Reports.DeviceAttributes = true;
    // "?62;4;6" is read from its second character as 62, 4 and 6, and the 4 reports sixel.
    for (int attribute : Numbers(text.substr(1)))
      if (attribute == 4) keys.Reports.Sixel = true;
  } else if (final == 't') {
    const std::vector<int> n = Numbers(text);
    // The height comes before the width: "6;20;10" is a cell 20 pixels high and 10 wide. A short
    // or zero answer leaves the earlier size in place.
    if (n.size() >= 3 && n[0] == 6 && n[1] > 0 && n[2] > 0) {
      keys.Reports.CellHeight = n[1];
      keys.Reports.CellWidth = n[2];
    }
  }
}

// Leaves State alone; FeedTermKeys goes back to Ground after each call.
void FinishCsi(TermKeys& keys, char final, std::vector<KeyResult>& out) {
  const std::string& text = keys.Buffer;
  const bool alt = keys.Alt;
  // These prefixes mark answers, not keys. They must be sorted out before the final letters, or a
  // device attributes reply ending in 'c' would be typed as rxvt's Shift+Right.
  if (!text.empty() && (text[0] == '?' || text[0] == '>' || text[0] == '<' || text[0] == '=')) {
    TakeReport(keys, final);
    return;
  }
  // Tested before LetterKey, which would take the same letters for arrows.
  if (text == "[") {  // the Linux console's F1 to F5: CSI [ A ... E
    if (final >= 'A' && final <= 'E')
      EmitSpecial(HostKey(int(HostKey::F1) + final - 'A'), 0, alt, out);
    return;
  }
  const std::vector<int> n = Numbers(text);
  // In "1;5" with the final C, the second number is the modifier: Ctrl+Right.
  const int modifiers = n.size() > 1 ? n[1] : 0;
  switch (final) {
    case '~':
    case '$':
    case '^':
    case '@': {
      bool shift = false;
      const HostKey key = TildeKey(n[0], &shift);
      if (key == HostKey::Other) return;
      // The parameter is opened into its bits so that rxvt's endings can add to them, then m + 1
      // turns it back into what EmitSpecial expects. "5^" has no parameter, gets m = 4, passes 5
      // and ends as Ctrl+PageUp.
      int m = modifiers > 1 ? modifiers - 1 : 0;
      if (shift || final == '$' || final == '@') m |= 1;
      if (final == '^' || final == '@') m |= 4;
      EmitSpecial(key, m + 1, alt, out);
      return;
    }
    case 'Z': EmitSpecial(HostKey::Tab, 2, alt, out); return;  // Shift+Tab
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt's shifted arrows
      EmitSpecial(LetterKey(char(final - 'a' + 'A')), 2, alt, out);
      return;
    case 't': TakeReport(keys, final); return;
    default: break;
  }
  const HostKey key = LetterKey(final);
  if (key != HostKey::Other) EmitSpecial(key, modifiers, alt, out);
}

void FinishSs3(TermKeys& keys, char final, std::vector<KeyResult>& out) {
  const std::vector<int> n = Numbers(keys.Buffer);
  // The last number is the modifier, so both "5" and "1;5" mean Ctrl.
  const int modifiers = n.back();
  const bool alt = keys.Alt;
  if (final >= 'a' && final <= 'd') {  // rxvt's Ctrl+arrows
    EmitSpecial(LetterKey(char(final - 'a' + 'A')), 5, alt, out);
  } else if (final == 'M') {
    EmitSpecial(HostKey::KeypadEnter, modifiers, alt, out);
  } else if (final >= 'j' && final <= 'y') {
    // The keypad in application mode sends the characters its keys show.
    EmitCharacter(uint8_t("*+,-./0123456789"[final - 'j']), alt, out);
  } else if (const HostKey key = LetterKey(final); key != HostKey::Other) {
    EmitSpecial(key, modifiers, alt, out);
  }
}

void EndString(TermKeys& keys) {
  // The kitty graphics reply: G, the keys of the query, then ;OK.
  const std::string& text = keys.Buffer;
  // A reply such as "Gi=1;OK" sets the report; other strings are dropped without a trace. The
  // length test keeps the G apart from the ending it is compared with.
  if (text.size() >= 4 && text[0] == 'G' && text.compare(text.size() - 3, 3, ";OK") == 0)
    keys.Reports.KittyGraphics = true;
  keys.Buffer.clear();
  keys.State = Stage::Ground;
}

void Ground(TermKeys& keys, uint8_t byte, std::vector<KeyResult>& out) {
  // Every new key or sequence starts from here without the Alt or bytes of the one before.
  keys.Alt = false;
  keys.Buffer.clear();
  if (byte == 27) {
    keys.State = Stage::Escape;
  } else if (byte >= 0xC0 && byte < 0xF8) {
    // Other scripts have no key on the Z-100: the whole character is dropped.
    keys.Utf8Left = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    // The bytes E2 82 AC, for instance, leave two to skip after the first. Stray continuation
    // bytes met in Ground match no branch and are ignored.
    keys.State = Stage::Utf8;
  } else if (byte < 0x80) {
    EmitCharacter(byte, false, out);
  }
}

// The byte after one Esc (alt: after two, the first being Alt).
void AfterEscape(TermKeys& keys, uint8_t byte, std::vector<KeyResult>& out) {
  keys.Buffer.clear();
  if (byte == '[') {
    // Alt stays as it is, so Esc Esc [ A ends as Alt+Up.
    keys.State = Stage::Csi;
  } else if (byte == 'O') {
    keys.State = Stage::Ss3;
  } else if (byte == '_' && !keys.Alt) {
    keys.State = Stage::String;
  } else if (byte == 27) {
    // With a third Esc the first can no longer belong to a sequence, so it is typed as the Esc key
    // and the last two go on waiting.
    if (keys.State == Stage::EscapeEscape) EmitCharacter(27, false, out);
    keys.State = Stage::EscapeEscape;
    keys.Alt = true;
  } else {
    // Two Escs before an ordinary character are the Esc key and then Alt with that character.
    if (keys.State == Stage::EscapeEscape) EmitCharacter(27, false, out);
    keys.State = Stage::Ground;
    if (byte < 0x80) EmitCharacter(byte, true, out);
    keys.Alt = false;
  }
}

}  // namespace

// Forgets the terminal's reports as well as the unfinished sequence.
void TermKeysReset(TermKeys& keys) { keys = TermKeys{}; }

void FeedTermKeys(TermKeys& keys, uint8_t byte, std::vector<KeyResult>& out) {
  switch (keys.State) {
    case Stage::Ground: Ground(keys, byte, out); return;
    case Stage::Escape:
    case Stage::EscapeEscape: AfterEscape(keys, byte, out); return;
    case Stage::Csi:
      if (byte == '[' && keys.Buffer.empty()) {
        keys.Buffer.push_back('[');
      } else if (keys.Buffer == "[") {
        // After CSI [ the next byte ends the sequence whatever it is; FinishCsi ignores those
        // outside A to E.
        FinishCsi(keys, char(byte), out);
        keys.State = Stage::Ground;
      } else if (byte == '$' && !keys.Buffer.empty() &&
                 keys.Buffer.find_first_not_of("0123456789;") == std::string::npos) {
        // '$' also lies in the range of collected bytes below, so this test has to come first.
        FinishCsi(keys, '$', out);  // rxvt's Shift ending, not an intermediate byte
        keys.State = Stage::Ground;
      } else if (byte >= 0x20 && byte <= 0x3F) {
        // Bytes past the limit are dropped, but the sequence is still followed to its final byte,
        // so its tail is not typed as text.
        if (keys.Buffer.size() < 64) keys.Buffer += char(byte);
      } else if (byte >= 0x40 && byte <= 0x7E) {
        FinishCsi(keys, char(byte), out);
        keys.State = Stage::Ground;
      } else {
        // Not a sequence after all: start afresh with this byte.
        keys.State = Stage::Ground;
        // Ground changes State only when the byte opens something, so State is set back before the
        // call.
        Ground(keys, byte, out);
      }
      return;
    case Stage::Ss3:
      if ((byte >= '0' && byte <= '9') || byte == ';') {
        if (keys.Buffer.size() < 8) keys.Buffer += char(byte);
        return;
      }
      keys.State = Stage::Ground;
      if (byte >= 0x40 && byte <= 0x7E)
        FinishSs3(keys, char(byte), out);
      else
        Ground(keys, byte, out);
      return;
    case Stage::String:
      if (byte == 27) {
        // This Esc may be half of the string's ending, Esc \, or the start of a new key; the next
        // byte decides.
        keys.State = Stage::StringEscape;
      } else if (byte == 7) {
        EndString(keys);
      } else if (keys.Buffer.size() < 256) {
        keys.Buffer += char(byte);
      }
      return;
    case Stage::StringEscape:
      EndString(keys);
      if (byte != '\\') {
        // Any other byte belongs to a new sequence whose Esc has been read already, so it is
        // handled as the byte after that Esc.
        keys.State = Stage::Escape;
        AfterEscape(keys, byte, out);
      }
      return;
    case Stage::Utf8:
      // Counts down the continuation bytes and stays in this stage until the last one has come.
      if ((byte & 0xC0) == 0x80 && --keys.Utf8Left > 0) return;
      keys.State = Stage::Ground;
      // A byte that does not continue the character cuts it short and is read as a key of its own.
      if ((byte & 0xC0) != 0x80) Ground(keys, byte, out);
      return;
  }
}

bool TermKeysWaiting(const TermKeys& keys) { return keys.State != Stage::Ground; }

void ExpireTermKeys(TermKeys& keys, std::vector<KeyResult>& out) {
  // A lone Esc is the Esc key, two are two; half a sequence or a string is dropped.
  if (keys.State == Stage::Escape) EmitCharacter(27, false, out);
  if (keys.State == Stage::EscapeEscape) {
    EmitCharacter(27, false, out);
    EmitCharacter(27, false, out);
  }
  // Reports are kept: what the terminal answered still holds after a timeout.
  keys.State = Stage::Ground;
  keys.Alt = false;
  keys.Buffer.clear();
}

std::string TerminalKeymapText() {
  return "Keys in the terminal (as in the window, where the terminal sends them):\n" +
         KeyTableLines(KeyHelp::Terminal);
}
