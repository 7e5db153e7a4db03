#pragma once

#include <sqlite3.h>

#include <bitset>
#include <cstdint>

// The number of quotations and the highest quotation number.
constexpr int kQuotationCount = 15598;
// The database, looked for in the current working directory only.
constexpr const char* kDatabaseFileName = "fortunes.db";
constexpr const char* kFortuneQueryPrefix = "SELECT fortune FROM fortunes WHERE id == ";
constexpr const char* kLengthQueryPrefix = "SELECT length FROM fortunes WHERE id == ";

// The result slot of the length statement.
struct LengthReading {
  int32_t value = 0;
  bool rowSeen = false;
};

// A statement prefix followed by a quotation number in plain decimal digits.
struct StatementText {
  char text[160];
};

// Quotation numbers from 1 to kQuotationCount, indexed by number.
using QuotationSet = std::bitset<kQuotationCount + 1>;

// Opens fortunes.db for reading and writing, creating it when missing; the
// handle is returned whatever the outcome, and may be null.
sqlite3* openQuotationStore();

// openQuotationStore for another path.
sqlite3* openQuotationStoreAt(const char* path);

// Builds prefix followed by the decimal digits of number (1 to kQuotationCount).
StatementText buildStatement(const char* prefix, int number);

// Runs the length statement for number into reading; returns the library's
// status and leaves its message, or none, in *message.
int queryLength(sqlite3* db, int number, LengthReading* reading, char** message);

// Runs the quotation statement for number, which prints each row; returns
// the status and leaves the message, or none, in *message.
int queryFortune(sqlite3* db, int number, char** message);

// Where the search for qualifying numbers reads: the rows whose lengths lie in
// the range that may pass (an index on length serves it), or, once that range
// holds more rows than kLengthRangeBudget, the rows of the numbers themselves.
enum class QualifyingSource { kLengthRange, kNumberRows };

// Rows of the length range read before the search turns to the numbers' rows,
// so that rows outside the numbers cost at most this many.
constexpr int kLengthRangeBudget = kQuotationCount;

// The text of a statement that lists candidate rows as (id, length).
struct QualifyingStatement {
  char text[512];
};

// The statement that lists every row whose length may pass the filter, and
// some that do not: each row it lists is read again as the length statement
// reads it.
QualifyingStatement buildQualifyingStatement(bool longOnly, int32_t threshold,
                                             QualifyingSource source);

// Whether a length passes the filter: at least threshold when longOnly, else
// at most threshold; both bounds are inclusive.
bool lengthPassesFilter(bool longOnly, int32_t threshold, int32_t length);

// Asks for every quotation number that has a row whose length, read as the
// length statement reads it, passes the filter, into *numbers; lengths of
// every storage class count. A number with several rows may still be refused
// by the length statement, which reads the last row.
int queryQualifyingNumbers(sqlite3* db, bool longOnly, int32_t threshold, QuotationSet* numbers,
                           char** message);

// Releases a query's message; none is allowed.
void releaseQueryMessage(char* message);

// Closes the connection; none or a failed handle is allowed.
void closeQuotationStore(sqlite3* db);

// Row callback: prints the first column (NULL as empty) and a line feed, flushed.
int printFirstColumn(void* unused, int columnCount, char** values, char** names);

// Row callback: stores the first column's integer reading in the LengthReading
// given as user data; a NULL length counts as no row.
int readLengthColumn(void* reading, int columnCount, char** values, char** names);

// Reads text as atol would (white space, sign, digits), saturated to 32 bits.
int32_t parseStoredLength(const char* text);
