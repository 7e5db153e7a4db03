#pragma once

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <string>

#include "tool_status.h"

// Reading a database stops after this many seconds: a file can hold a
// table that takes for ever to read. The clock is looked at every 100,000
// steps of a statement and after every row.
constexpr int kReadingTimeLimitSeconds = 120;

// The clock that the reading limit is measured by.
using ReadingClock = std::chrono::steady_clock::time_point (*)();

// Replaces the steady clock; used only by tests, to reach the limit at once.
void setReadingClock(ReadingClock clock);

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
// false to stop early. Returns the library's status (SQLITE_INTERRUPT past
// the reading limit, which readFailure then names); *message gets its text.
int forEachRow(sqlite3* db, const std::string& sql, const std::function<bool(sqlite3_stmt*)>& onRow,
               std::string* message);

// Runs one statement and calls onRow for its first result row, if any;
// returns as forEachRow does.
int forFirstRow(sqlite3* db, const std::string& sql,
                const std::function<void(sqlite3_stmt*)>& onRow, std::string* message);

// Text of a column, empty for NULL.
std::string columnText(sqlite3_stmt* statement, int column);
