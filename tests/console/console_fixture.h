// A fresh machine with the console state cleared and the monitor's recorder on.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "support/machine_fixture.h"

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }

  void Start(const MachineSetup& setup = {}) {
    StartMachine(setup);
    ConsoleReset();
    Monitor.RecordOutput = true;
  }

  // What reached the monitor since the last call.
  std::string Sent() {
    std::string bytes = Monitor.Recorded;
    Monitor.Recorded.clear();
    return bytes;
  }

  static void PushKeys(std::string_view raw) {
    for (char ch : raw) KeyboardPush(uint8_t(ch));
  }
};

inline const std::string Esc = "\x1B";
