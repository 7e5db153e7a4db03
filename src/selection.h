#pragma once

#include <sqlite3.h>

#include <cstdint>

// Opens the store, seeds the generator from the clock, prints one quotation
// (of the filter's lengths unless unfiltered) and waits when asked. Ends the
// process with status 1 after a failed query.
void selectQuotation(bool unfiltered, bool longOnly, int32_t lengthThreshold, bool waitForInput);

// Prints "Error: " and message (the library's message for db when there is
// none), releases it, closes db, waits when asked and ends the process with
// status 1.
[[noreturn]] void reportQueryError(sqlite3* db, char* message, bool waitForInput);
