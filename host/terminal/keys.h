// The terminal's keyboard: the bytes a terminal sends in raw mode for its keys, read back
// into key presses of the host's keymap (host/keymap.h), so that a key gives the
// machine the same raw byte in both front-ends: F0 as End or Alt+0, the Alt+digit function
// keys, Ctrl+C as byte 3 (which DOS turns into a user break).
//
// Understood: plain and control characters; the cursor, editing and function keys in the
// forms of xterm (CSI and SS3, with modifier parameters), the VT220 (CSI n ~), rxvt (the
// $ ^ @ endings, lower-case arrows) and the Linux console (CSI [ A ... E for F1 to F5).
// Alt is an Esc in front of a key. Answers of the terminal to the front-end's queries
// (device attributes, cell size, the kitty graphics reply) are taken as reports and type
// nothing, however late they come.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/keymap.h"

// How long a lone Esc waits for the rest of a sequence before it counts as the Esc key.
inline constexpr int EscTimeoutMs = 80;

struct TermReports {
  bool DeviceAttributes;      // the primary device attributes came (they answer last)
  bool Sixel;                 // and named sixel graphics (attribute 4)
  bool KittyGraphics;         // the kitty graphics query was answered OK
  int CellWidth, CellHeight;  // pixels of a cell, from the window-size report; 0 unknown
};

struct TermKeys {
  enum class Stage : uint8_t { Ground, Escape, EscapeEscape, Csi, Ss3, String, StringEscape, Utf8 };
  Stage State;
  bool Alt;            // an Esc came before the sequence being read
  std::string Buffer;  // a CSI's parameter bytes, an SS3's modifier digits, a string's text
  int Utf8Left;        // continuation bytes still to skip
  TermReports Reports;
};

void TermKeysReset(TermKeys& keys);

// One byte from the terminal; the keys it completes are appended to out, each as the
// keymap's result (Type with the raw byte, Break, Screenshot ...). Keys the machine has no
// byte for are dropped here.
void FeedTermKeys(TermKeys& keys, uint8_t byte, std::vector<KeyResult>& out);

// True while bytes wait for more (a lone Esc, an unfinished sequence): after EscTimeoutMs
// without input the caller calls ExpireTermKeys, which gives what they stand for alone.
bool TermKeysWaiting(const TermKeys& keys);
void ExpireTermKeys(TermKeys& keys, std::vector<KeyResult>& out);

// The keys of the terminal for the usage text and the README.
std::string TerminalKeymapText();
