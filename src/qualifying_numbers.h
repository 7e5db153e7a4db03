#pragma once

#include <sqlite3.h>

#include <bitset>
#include <cstdint>

#include "quotation_store.h"

// Which lengths the filter keeps: -l those of at least its threshold, -s
// those of at most it.
enum class LengthDirection { kAtLeast, kAtMost };

// The length filter of -l and -s.
struct LengthFilter {
  LengthDirection direction = LengthDirection::kAtLeast;
  int32_t threshold = 0;
};

// Whether a length passes the filter; the bound is inclusive either way, and
// both sides compare as 32-bit signed integers.
inline bool lengthPassesFilter(LengthFilter filter, int32_t length) {
  return filter.direction == LengthDirection::kAtLeast ? length >= filter.threshold
                                                       : length <= filter.threshold;
}

// Quotation numbers from 1 to kQuotationCount, indexed by number.
using QuotationSet = std::bitset<kQuotationCount + 1>;

// Where the search for qualifying numbers reads: the rows whose lengths lie in
// the range that may pass, when an index on length serves that range, or else
// the rows of the numbers themselves, through ranges of id when these hold few
// rows beyond the numbers' or else one number at a time, or every row of the
// table in one pass, each taken for the number that reaches it.
enum class QualifyingSource { kLengthRange, kNumberRows, kEachNumber, kEveryRow };

// Rows of the length range read before the search turns to the numbers' rows,
// so that rows outside the numbers cost at most this many: a listed row of the
// range costs more than a row of the numbers (filtered_search.cpp's figures).
constexpr int kLengthRangeBudget = kQuotationCount / 4;

// The text of a statement that lists candidate rows.
struct CandidateStatementText {
  char text[512];
};

// The statement that lists the candidate rows of source as (id, length), or
// the length range's as (id) with idsOnly: every row whose id may equal a
// quotation number and whose length may read as passing, and some others; at
// most rangeLimit rows of the length range.
CandidateStatementText buildCandidateStatement(LengthFilter filter, QualifyingSource source,
                                               int rangeLimit = kLengthRangeBudget + 1,
                                               bool idsOnly = false);

// Length ranges that may pass with at most this many rows are listed once the
// first few draws have missed: reading them costs less than the draws they
// save. A larger range is left to the draws.
constexpr int kShortLengthRange = 400;

// When the range that may pass is served by an index and holds at most
// kShortLengthRange rows, lists the numbers it names into *numbers (those
// whose length may pass: a superset, which the probe reads exactly) and sets
// *listed; otherwise leaves both. An index that may not hold every row is
// not listed from. Returns the library's status, with its
// message, or none, in *message.
int queryShortLengthRange(sqlite3* db, LengthFilter filter, QuotationSet* numbers, bool* listed,
                          char** message);

// Asks for every quotation number that has a row whose length, read as the
// length statement reads it, passes the filter, into *numbers; lengths of
// every storage class count. A number with several rows may still be refused
// by the length statement, which reads the last row. *source names what was
// read: the length range through an index when one serves it within the
// budget and holds every row, else the numbers' rows. Returns the library's status, with its
// message, or none, in *message.
int queryQualifyingNumbers(sqlite3* db, LengthFilter filter, QuotationSet* numbers,
                           QualifyingSource* source, char** message);

// queryQualifyingNumbers reading the numbers' own rows, which no index on
// length takes part in: what an empty set read through an index must be
// confirmed by, since a damaged index can leave rows out.
int queryQualifyingNumbersFromTheirRows(sqlite3* db, LengthFilter filter, QuotationSet* numbers,
                                        char** message);

// queryQualifyingNumbers reading every row once, for a table whose numbers
// cannot be looked up one at a time without a scan each: each row counts for
// the one number whose equality reaches it, and no other.
int queryQualifyingNumbersInOnePass(sqlite3* db, LengthFilter filter, QuotationSet* numbers,
                                    char** message);

// What a query plan says of the loops it runs. Only the wordings notePlanLine
// knows count as evidence: a line of any other makes the plan unknown, so that
// no cheaper path is taken on a plan the code does not understand.
struct PlanReading {
  int searches = 0;      // loops that look rows up through a key
  int scans = 0;         // loops that read a whole table or index
  int rowidLoops = 0;    // searches by INTEGER PRIMARY KEY
  bool unknown = false;  // a line of a wording not known here
  char index[128] = "";  // the first index a loop reads, if any
};

// Adds one line of EXPLAIN QUERY PLAN's detail column to *reading.
void notePlanLine(PlanReading* reading, const char* detail);

// Whether the plan reads through an index alone: searches, one of them
// through a named index, no scan, every line known.
bool planReadsAnIndexedRange(const PlanReading& reading);

// Whether every loop of the plan looks rows up by INTEGER PRIMARY KEY, every
// line known.
bool planLoopsByRowidOnly(const PlanReading& reading);
