#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "tool_status.h"

// Why text, once exported, would not read back as itself; empty if it would.
std::string roundTripFault(const std::string& text);

// Writes each distinct quotation once, in number order, in the collection
// format; a text that would not read back the same is named on warnings, and
// the export then fails once it is written out.
ToolStatus writeExport(sqlite3* db, const std::string& path, std::FILE* out, std::FILE* warnings);
