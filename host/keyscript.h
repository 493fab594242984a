// Key scripts: every character its own key byte; "<" opens a token (<Enter>, <F5>,
// <0xNN>, <Ctrl-C>, <lt>, ...); <shot:PATH> and <text:PATH> capture instead of typing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScriptToken {
  enum Kind { Key, Break, Shot, Text } Kind;
  uint8_t Byte;      // Key
  std::string Path;  // Shot, Text
};

// False with a message for an unknown or unterminated token.
bool ParseKeyScript(const std::string& script, std::vector<ScriptToken>& tokens, std::string* error);

// A script being played into the keyboard.
struct KeyScriptPlayer {
  std::vector<ScriptToken> Tokens;
  size_t Next = 0;
  bool Done() const { return Next >= Tokens.size(); }
};

// At a blocking read: fires the captures in front of the next key, then queues that key
// (or break). False when the script has run out and nothing was queued.
bool PlayUntilKey(KeyScriptPlayer& player);
// At a key-status poll: queues the next token only if it is a key (or break).
void PlayIfKeyNext(KeyScriptPlayer& player);
