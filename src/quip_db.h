#pragma once

// Runs quip-db with its command line; returns the exit status (0 done,
// 1 failed or "no", 2 usage error). Errors go to standard error.
int runQuipDb(int argc, const char* const* argv);
