#pragma once

#include <sqlite3.h>

#include <functional>
#include <string>

#include "tool_status.h"

// Reading a database stops after this many seconds: a file can hold a
// table that takes for ever to read.
constexpr int kReadingTimeLimitSeconds = 120;

// What a journal beside a database means, in words.
constexpr const char* kHotJournalWords =
    "a journal lies beside it: a writer crashed or is writing, and the next reader of the "
    "database rolls it back";

// Opens path read-only (never creating it), refusing what is not a regular
// file; *db is null on failure. Locks are waited for a second at most.
ToolStatus openReadOnly(const std::string& path, sqlite3** db);

// What could not be read from the database at path, in words.
ToolStatus readFailure(const std::string& path, const std::string& message);

// Runs one statement and calls onRow for every result row; onRow returns
// false to stop early. Returns the library's status; *message gets its text.
int forEachRow(sqlite3* db, const std::string& sql, const std::function<bool(sqlite3_stmt*)>& onRow,
               std::string* message);

// Text of a column, empty for NULL.
std::string columnText(sqlite3_stmt* statement, int column);
