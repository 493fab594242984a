// The headless front-end: the display exists only in memory and a key script is the
// whole input. What scripts and tests drive.
#pragma once

#include <string>

#include "host/keyscript.h"
#include "host/options.h"
#include "platform/machine.h"

struct HeadlessState {
  KeyScriptPlayer Player;
  // User breaks delivered since the script ran out; a program that shrugs them off is
  // ended after a few, so a headless run always ends.
  int BreaksDelivered;
};

extern HeadlessState Headless;

void HeadlessReset();

// Plays script into the reset machine's keyboard through the host hooks. False with a
// message naming the token when the script cannot be parsed.
bool StartHeadless(const std::string& script, std::string* error);
// Runs entry on the machine with the script started by StartHeadless, then removes the
// hooks. Gives the program's exit code.
int RunHeadlessProgram(void (*entry)());

// The host program's headless mode on a machine main has reset: the script of --keys,
// the viewer. A bad script is a start-up error: message on stderr, 1.
int RunHeadless(const HostOptions& options);

// A whole session for tests: reset the machine with setup, play script, run entry (the
// viewer unless told). -1, with the reason on stderr, when the setup or the script is
// refused and nothing ran.
int RunSession(const MachineSetup& setup, const std::string& script, void (*entry)() = nullptr);
