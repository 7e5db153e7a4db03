#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "tool_status.h"

// Writes the number of quotations, their lengths as quip reads them, what -l
// and -s accept at the default threshold and a length histogram to out.
ToolStatus writeStats(sqlite3* db, const std::string& path, std::FILE* out);
