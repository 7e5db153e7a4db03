#pragma once

#include "tool_status.h"

// Runs quip-db with its command line; returns the exit status (0 done,
// 1 failed or "no", 2 usage error). Errors go to standard error.
int runQuipDb(int argc, const char* const* argv);

// Prints status's message, if any, as quip-db's one error line (with the hint
// to --help after a usage error) and returns its exit status.
int reportStatus(const ToolStatus& status);
