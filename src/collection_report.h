#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "tool_status.h"

// Writes the number of quotations, their lengths, what -l and -s accept at the
// default threshold and a length histogram to out.
ToolStatus writeStats(sqlite3* db, std::FILE* out);

// Writes every distinct quotation matching the extended regular expression
// pattern, with its first number, in the collection format. *matches counts
// them; a bad pattern gives exit status 2.
ToolStatus writeSearch(sqlite3* db, const std::string& pattern, bool ignoreCase, std::FILE* out,
                       long* matches);

// Writes each distinct quotation once, in number order, in the collection
// format, so that building from the output gives back the same collection.
ToolStatus writeExport(sqlite3* db, std::FILE* out);
