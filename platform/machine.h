// The stand-in machine as a whole: its setup (a plain description handed to it) and the
// reset that puts every device and service into its power-on state.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct MachineSetup {
  uint32_t MemoryKiB = 512;                          // heap given to the program at load
  bool InterlaceAvailable = true;                    // MonInterlaceFlag 1, else 0
  std::vector<std::pair<char, std::string>> Drives;  // letter, host folder; empty: C = "/"
  std::string WorkingDirectory;  // host folder the program starts in; empty: the process's
  uint8_t FieldPagePowerOn = 0;
  uint8_t StartForeground = 7;  // the monitor's colours at power-on
  uint8_t StartBackground = 0;
  bool Gif89aAccepted = false;  // the picture reader also takes "GIF89a" files (--gif89a)
  // Called with the host descriptor of each file the program opens, before it reads it: a
  // host that keeps files' contents elsewhere (the web page, pictures the user gave) puts
  // them into the file now.
  void (*FileOpened)(int fd) = nullptr;
};

// The settings the program's own code looks up while it runs, as it would read a switch
// on the machine; set from the setup at every reset.
struct MachineState {
  bool Gif89aAccepted;
};

extern MachineState Machine;

// Resets video, memory, monitor, keyboard, DOS and the run-time system. False (with the
// reason in error) when the setup cannot be used; the machine is then not started.
bool MachineReset(const MachineSetup& setup, std::string* error = nullptr);
