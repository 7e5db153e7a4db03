#pragma once

#include <sqlite3.h>

#include <functional>
#include <string>

// Runs one statement and calls onRow for every result row; onRow returns
// false to stop early. Returns the library's status; *message gets its text.
int forEachRow(sqlite3* db, const std::string& sql, const std::function<bool(sqlite3_stmt*)>& onRow,
               std::string* message);

// Text of a column, empty for NULL.
std::string columnText(sqlite3_stmt* statement, int column);
