#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <string>

#include "tool_status.h"

// Calls onQuotation(number, text) for each distinct text of the rows that
// quip reaches in the database at path, in number order (the first number
// of each), until it returns false; fails unless fortunes is a table.
ToolStatus forEachDistinct(sqlite3* db, const std::string& path,
                           const std::function<bool(long, const std::string&)>& onQuotation);

// Writes text in the collection format; false when the write failed.
bool writeEntry(const std::string& text, std::FILE* out);
