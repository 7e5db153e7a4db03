#pragma once

#include <sqlite3.h>

#include "qualifying_numbers.h"

// The status of a search that no quotation can end.
constexpr int kNoQualifyingQuotation = SQLITE_NOTFOUND;

// Draws whose probe misses before the search looks at the length range, and
// before it narrows the candidates whatever the range holds.
constexpr int kMissesBeforeLookingAtTheRange = 6;
constexpr int kMissesBeforeNarrowing = 150;

// Picks into *chosen what the draw-by-draw search picks for filter from the
// seeded generator; returns 0, a length statement's status or
// kNoQualifyingQuotation, with *message for the caller to release.
int findQuotation(sqlite3* db, LengthFilter filter, int* chosen, char** message);
