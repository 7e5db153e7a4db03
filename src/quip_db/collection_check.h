#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "tool_status.h"

// One way in which a database breaks the contract, with a few examples.
struct CheckFinding {
  std::string what;  // "missing numbers"
  long count = 0;
  std::vector<std::string> examples;
  bool countIsLeast = false;  // the count stopped where the library's check stops
};

// What `quip-db check` found.
struct CheckReport {
  std::vector<CheckFinding> problems;  // any of these: the database does not conform
  std::vector<std::string> warnings;   // worth knowing, not a breach
  long quotations = 0;                 // numbers that name exactly one row
};

// Checks the contract on the open database at path; fails only when it
// cannot be read.
ToolStatus checkDatabase(sqlite3* db, const std::string& path, CheckReport* report);

// The report as lines for path.
std::string describeCheck(const std::string& path, const CheckReport& report);
