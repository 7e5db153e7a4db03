#pragma once

#include <sqlite3.h>

#include <cstdint>

// The status of a search that no quotation can end.
constexpr int kNoQualifyingQuotation = SQLITE_NOTFOUND;

// Opens the store, seeds the generator from the clock, prints one quotation
// (of the filter's lengths unless unfiltered) and waits when asked. Ends the
// process with status 1 after a failed query.
void selectQuotation(bool unfiltered, bool longOnly, int32_t lengthThreshold, bool waitForInput);

// Draws a quotation number from 1 to kQuotationCount from the seeded generator.
int drawQuotationNumber();

// Draws until a quotation passes the filter, into *chosen; returns 0, a query's
// status, or kNoQualifyingQuotation, with *message to be released by the caller.
// The generator must be seeded; the result is that of a search that runs one
// length statement per draw, whatever the lengths are stored as.
int findQuotation(sqlite3* db, bool longOnly, int32_t lengthThreshold, int* chosen, char** message);

// Prints "Error: " and message (the library's message for db when there is
// none), releases it, closes db, waits when asked and ends the process with
// status 1.
[[noreturn]] void reportQueryError(sqlite3* db, char* message, bool waitForInput);
