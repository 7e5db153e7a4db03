#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tool_status.h"

namespace re2 {
class RE2;
}

// A compiled search pattern (RE2: linear time, bounded memory).
struct Matcher {
  std::shared_ptr<re2::RE2> expression;
};

// Compiles pattern for search; a bad pattern gives exit status 2.
ToolStatus compilePattern(const std::string& pattern, bool ignoreCase, Matcher* matcher);

// Writes every distinct quotation that matcher finds in, with its first
// number, in the collection format; *matches counts them.
ToolStatus writeSearch(sqlite3* db, const std::string& path, const Matcher& matcher, std::FILE* out,
                       long* matches);
