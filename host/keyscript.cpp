/*
 * Turns a key script into tokens and feeds them to the keyboard one key at a time, firing the
 * captures that lie between keys as it reaches them. LoadKeyScript fills the player; from then on
 * PlayUntilKey and PlayIfKeyNext advance the same cursor, Next, so a token is consumed once,
 * whichever gets to it. A poll stops in front of a capture and leaves it to the next blocking
 * read. A failed capture does not stop the script: it is counted, and ExitCodeAfterScript turns
 * the count into the exit code.
 */
#include "host/keyscript.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "host/capture.h"
#include "host/report.h"
#include "platform/keyboard.h"

namespace {

// Name is the text between "<" and ">", compared exactly and with its case, so "<enter>" is not
// "<Enter>".
struct NamedKey {
  std::string_view Name;
  uint8_t Byte;
};

// The machine's raw key bytes for the keys that have no character of their own.
constexpr NamedKey NamedKeys[] = {
    {"Enter", 13}, {"Esc", 27},    {"BS", 8},       {"Tab", 9},     {"Space", 32},  {"lt", '<'},
    {"Up", 0xA5},  {"Down", 0xA6}, {"Right", 0xA7}, {"Left", 0xA8}, {"Home", 0xA9}, {"Ins", 0xA3},
    {"Del", 0xE3}, {"F0", 0x96},   {"F1", 0x97},    {"F2", 0x98},   {"F3", 0x99},   {"F4", 0x9A},
    {"F5", 0x9B},  {"F6", 0x9C},   {"F7", 0x9D},    {"F8", 0x9E},   {"F9", 0x9F},   {"F10", 0xA0},
    {"F11", 0xA1}, {"F12", 0xA2},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "0xN" or "0xNN".
bool ParseRawByte(std::string_view name, uint8_t& byte) {
  // At most two digits, so the value fits a byte: "0xA5" gives 10 * 16 + 5 = 165. The length test
  // comes first because name[0] and name[1] are read after it.
  if (name.size() < 3 || name.size() > 4 || name[0] != '0' || (name[1] != 'x' && name[1] != 'X'))
    return false;
  int value = 0;
  for (char c : name.substr(2)) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    value = value * 16 + d;
  }
  byte = uint8_t(value);
  return true;
}

bool ParseToken(std::string_view name, ScriptToken& token) {
  for (const NamedKey& key : NamedKeys) {
    if (name == key.Name) {
      token = {ScriptToken::Key, key.Byte, {}};
      return true;
    }
  }
  if (name == "Ctrl-C") {
    token = {ScriptToken::Break, 3, {}};
    return true;
  }
  uint8_t byte;
  if (ParseRawByte(name, byte)) {
    token = {ScriptToken::Key, byte, {}};
    return true;
  }
  for (auto [prefix, kind] : {std::pair{std::string_view("shot:"), ScriptToken::Shot},
                              std::pair{std::string_view("view:"), ScriptToken::View},
                              std::pair{std::string_view("text:"), ScriptToken::Text}}) {
    // A prefix without a path, as in "<shot:>", is refused as an unknown token.
    if (name.starts_with(prefix) && name.size() > prefix.size()) {
      token = {kind, 0, std::string(name.substr(prefix.size()))};
      return true;
    }
  }
  return false;
}

void QueueKey(const ScriptToken& token) { KeyboardPush(token.Byte); }

void FireCapture(KeyScriptPlayer& player, const ScriptToken& token) {
  std::string error;
  // Stays false for a kind that writes nothing, which would then count as a failed capture;
  // PlayUntilKey therefore passes only tokens that are not keys.
  bool ok = false;
  switch (token.Kind) {
    case ScriptToken::Shot: ok = WriteDisplayPng(token.Path, &error); break;
    case ScriptToken::View: ok = WriteViewPng(token.Path, &error); break;
    case ScriptToken::Text: ok = WriteTextCapture(token.Path, &error); break;
    case ScriptToken::Key:
    case ScriptToken::Break: break;
  }
  if (!ok) {
    ++player.CaptureFailures;
    ReportHostError(error);
  }
}

bool IsKey(const ScriptToken& token) {
  return token.Kind == ScriptToken::Key || token.Kind == ScriptToken::Break;
}

bool IsCapture(const ScriptToken& token) { return !IsKey(token); }

}  // namespace

bool ParseKeyScript(const std::string& script, std::vector<ScriptToken>& tokens,
                    std::string* error) {
  // On failure the tokens read before the bad one stay in the vector, so callers must go by the
  // result.
  tokens.clear();
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '<') {
      tokens.push_back({ScriptToken::Key, uint8_t(script[i]), {}});
      continue;
    }
    const size_t close = script.find('>', i + 1);
    if (close == std::string::npos) {
      if (error) *error = "unterminated key script token '" + script.substr(i) + "'";
      return false;
    }
    // In "a<F5>b" the "<" is at 1 and close is 4, so the name is the 2 characters from 2. The
    // first ">" ends a token, so a path cannot contain one; outside a token ">" is an ordinary
    // key.
    const std::string_view name = std::string_view(script).substr(i + 1, close - i - 1);
    ScriptToken token;
    if (!ParseToken(name, token)) {
      if (error) *error = "unknown key script token '<" + std::string(name) + ">'";
      return false;
    }
    tokens.push_back(std::move(token));
    // The loop's own increment then steps over the ">".
    i = close;
  }
  return true;
}

bool LoadKeyScript(KeyScriptPlayer& player, const std::string& script, std::string* error) {
  player = {};
  if (!ParseKeyScript(script, player.Tokens, error)) return false;
  // The program may change its DOS directory, never the host's; still, fixing the paths
  // now keeps captures where the user meant whatever a front-end does later. "-" is
  // standard output, not a file of that name.
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::current_path(ec);
  // Without a working directory the script still loads, with its relative paths left as written.
  if (ec) return true;
  for (ScriptToken& token : player.Tokens) {
    if (IsCapture(token) && token.Path != "-" && std::filesystem::path(token.Path).is_relative()) {
      token.Path = (base / token.Path).string();
    }
  }
  return true;
}

bool PlayUntilKey(KeyScriptPlayer& player) {
  while (!player.Done()) {
    // Next moves on before the capture is fired, so one that fails is not tried again.
    const ScriptToken& token = player.Tokens[player.Next++];
    if (IsKey(token)) {
      QueueKey(token);
      return true;
    }
    FireCapture(player, token);
  }
  // Captures behind the last key are fired by the call that finds no further key: for "a<shot:p>"
  // the first call queues "a", the second writes p and returns false.
  return false;
}

bool KeyNext(const KeyScriptPlayer& player) {
  return !player.Done() && IsKey(player.Tokens[player.Next]);
}

void PlayIfKeyNext(KeyScriptPlayer& player) {
  if (player.Done() || !Keyboard.Queue.empty()) return;
  const ScriptToken& token = player.Tokens[player.Next];
  if (!IsKey(token)) return;
  ++player.Next;
  QueueKey(token);
}

int ExitCodeAfterScript(int code, const KeyScriptPlayer& player) {
  if (code != 0 || player.CaptureFailures == 0) return code;
  ReportHostError(std::to_string(player.CaptureFailures) + " capture" +
                  (player.CaptureFailures == 1 ? "" : "s") + " could not be written");
  return HostExitFailure;
}
