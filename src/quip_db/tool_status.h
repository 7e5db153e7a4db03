#pragma once

#include <string>

// Exit statuses of quip-db.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // the work failed, or the answer is "no"
constexpr int kExitUsage = 2;    // the command line was wrong

// The outcome of one quip-db step: a status and, on failure, what to say.
struct ToolStatus {
  int exitStatus = kExitOk;
  std::string message;
  bool pointToHelp = false;  // a wrong command line: the report ends with the --help hint
  bool ok() const { return exitStatus == kExitOk; }
};

// A failure with exit status 1 and the given message.
inline ToolStatus failure(std::string message) { return {kExitFailure, std::move(message)}; }
