#pragma once

#include <string>
#include <vector>

// What a program wrote to its terminal, and how it ended.
struct TerminalRun {
  std::string screen;
  int exitStatus = -1;  // -1 when it did not end by itself
};

// Runs argv in directory (empty: the test's own) with a pseudo-terminal as
// its standard streams (an interactive shell needs one to start quietly, and
// quip -w waits only on one) and only the given environment. Once the screen
// holds typeAfter (when given), types keys. Kills it after ten seconds.
TerminalRun runOnTerminal(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment,
                          const std::string& directory = "", const std::string& typeAfter = "",
                          const std::string& keys = "");
