// Key scripts: every character its own key byte; "<" opens a token (<Enter>, <F5>,
// <0xNN>, <Ctrl-C>, <lt>, ...); <shot:PATH>, <view:PATH> and <text:PATH> capture instead
// of typing (a PATH of "-" is the standard output).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScriptToken {
  enum TokenKind { Key, Break, Shot, View, Text };
  TokenKind Kind;
  uint8_t Byte;      // Key; Break types 3, the Ctrl-C that DOS turns into a user break
  std::string Path;  // Shot, View, Text
};

// False with a message naming the token for an unknown or unterminated token.
bool ParseKeyScript(const std::string& script, std::vector<ScriptToken>& tokens,
                    std::string* error);

// A script being played into the keyboard.
struct KeyScriptPlayer {
  std::vector<ScriptToken> Tokens;
  size_t Next = 0;
  int CaptureFailures = 0;  // captures that could not be written (reported on stderr)
  bool Done() const { return Next >= Tokens.size(); }
};

// Parses the script into the player from its start, making relative capture paths
// relative to the process's working directory now (the host's at start).
bool LoadKeyScript(KeyScriptPlayer& player, const std::string& script, std::string* error);

// At a blocking read: fires the captures in front of the next key, then queues that key
// (or break). False when the script has run out and nothing was queued.
bool PlayUntilKey(KeyScriptPlayer& player);
// The host's exit code once the program ended with code: a script whose captures could not
// all be written fails (1, with a line on stderr) unless the program already failed.
int ExitCodeAfterScript(int code, const KeyScriptPlayer& player);

// Whether the script's next token is a key (or break): what a key poll could type now.
bool KeyNext(const KeyScriptPlayer& player);

// At a key-status poll: queues the next token only if it is a key (or break) and the
// keyboard holds nothing yet, so polling never runs ahead of the script.
void PlayIfKeyNext(KeyScriptPlayer& player);
