#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "contract.h"
#include "database_layout.h"
#include "tool_status.h"

// What `quip-db build` is asked to do.
struct BuildRequest {
  std::string output = kDatabaseFileName;
  bool force = false;
  std::vector<std::string> sources;  // "-" is standard input
};

// What a build did, for its report.
struct BuildSummary {
  long long read = 0;             // entries read from all sources
  long long duplicates = 0;       // identical texts dropped
  long long emptySkipped = 0;     // entries with no text
  int kept = 0;                   // distinct quotations written
  long long leftOut = 0;          // distinct quotations beyond the numbers there are
  long long leftOutCompared = 0;  // when not 0: entries left out that were told from repeats
  std::string written;  // the file written (a symbolic link's target when forced through one)
  std::vector<std::string> removed;   // leftovers of earlier writers that were removed
  std::vector<std::string> warnings;  // what went wrong once the new database was in place
};

// A database larger than this is refused before anything is written.
constexpr double kDatabaseSizeCeiling = 4.0 * 1024 * 1024 * 1024;

// Reads the sources, a buffer at a time and every line checked, and writes
// a conforming database to request.output through a temporary file beside
// it, moved into place only when complete. Memory holds what is written.
ToolStatus buildDatabase(const BuildRequest& request, BuildSummary* summary);

// The lines that report a finished build.
std::string describeBuild(const BuildRequest& request, const BuildSummary& summary);
