#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "contract.h"
#include "tool_status.h"

// The numbers one quotation takes: first .. first + count - 1.
struct NumberRange {
  int first = 0;
  int count = 0;
};

// What `quip-db build` is asked to do.
struct BuildRequest {
  std::string output = kDatabaseFileName;
  bool force = false;
  std::vector<std::string> sources;  // "-" is standard input
};

// What a build did, for its report.
struct BuildSummary {
  int read = 0;          // entries read from all sources
  int duplicates = 0;    // identical texts dropped
  int emptySkipped = 0;  // entries with no text
  int kept = 0;          // distinct quotations written
  int leftOut = 0;       // distinct quotations beyond the numbers there are
  std::string written;   // the file written (a symbolic link's target when forced through one)
  std::vector<std::string> removed;   // leftovers of earlier writers that were removed
  std::vector<std::string> warnings;  // what went wrong once the new database was in place
};

// The page size of the databases built, which the size estimate counts with.
constexpr int kDatabasePageSize = 4096;

// A database larger than this is refused before anything is written.
constexpr double kDatabaseSizeCeiling = 4.0 * 1024 * 1024 * 1024;

// The numbers of quotation index of count quotations spread over numbers
// numbers: each takes numbers / count or one more, in order, from 1.
NumberRange spreadRange(int index, int count, int numbers);

// The bytes, about, that a database takes whose quotations have these sizes
// in bytes, spread over the numbers as a build spreads them.
double estimateDatabaseSize(const std::vector<size_t>& sizes);

// Reads the sources and writes a conforming database to request.output
// through a temporary file beside it, moved into place only when complete.
ToolStatus buildDatabase(const BuildRequest& request, BuildSummary* summary);

// The lines that report a finished build.
std::string describeBuild(const BuildRequest& request, const BuildSummary& summary);
