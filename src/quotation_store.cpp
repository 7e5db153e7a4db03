#include "quotation_store.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "output.h"

namespace {

// The library's result when there is no connection to run a statement on.
constexpr int kNoConnectionStatus = SQLITE_MISUSE;

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Appends the decimal digits of a non-negative value at out; returns the end.
char* appendDecimal(char* out, int64_t value) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) {
    *out++ = digits[--count];
  }
  return out;
}

int runStatement(sqlite3* db, const char* sql, sqlite3_callback callback, void* userData,
                 char** message) {
  *message = nullptr;
  if (db == nullptr) {
    return kNoConnectionStatus;
  }
  return sqlite3_exec(db, sql, callback, userData, message);
}

// Reads the leading digits of an id; anything outside 1..kQuotationCount is 0.
int parseQuotationNumber(const char* text) {
  int value = 0;
  for (const char* p = text; isDigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    if (value > kQuotationCount) {
      return 0;
    }
  }
  return value;
}

// What one search for qualifying numbers has found so far.
struct QualifyingScan {
  bool longOnly = false;
  int32_t threshold = 0;
  QuotationSet* numbers = nullptr;
  int rows = 0;
};

// Row callback over (id, length): marks the number when the length, read from
// the same text the length statement's handler gets, passes the filter.
int collectQualifyingRow(void* scan, int /*columnCount*/, char** values, char** /*names*/) {
  auto* found = static_cast<QualifyingScan*>(scan);
  ++found->rows;
  if (values[0] == nullptr || values[1] == nullptr) {
    return 0;
  }
  const int number = parseQuotationNumber(values[0]);
  if (number > 0 &&
      lengthPassesFilter(found->longOnly, found->threshold, parseStoredLength(values[1]))) {
    found->numbers->set(static_cast<size_t>(number));
  }
  return 0;
}

// Writes the condition that keeps every length that may read as passing,
// applied to column, into out. The library writes a real with 15 or more
// significant digits, in exponent form below 1e-4 and from 1e15 on (1.0e+20
// reads as 1), so a real can read up to one more or less than its whole part
// (160.99999999999997 is written 161.0), and any real of exponent form reads
// from -9 to 9. Text and blobs compare above every number; the explicit
// collation keeps a collation that quip does not have from stopping the query.
void writeLengthWindow(char* out, size_t size, const char* column, bool longOnly,
                       int32_t threshold) {
  const long long n = threshold;
  if (longOnly && n > 9) {
    std::snprintf(out, size, "%s COLLATE BINARY >= %lld", column, n - 1);
  } else if (!longOnly && n < INT32_MAX) {
    std::snprintf(out, size, "(%s COLLATE BINARY < %lld OR %s COLLATE BINARY >= 1e14)", column,
                  n + 2, column);
  } else {
    // A reading of exponent form, or a saturated one, may pass: any row may.
    std::snprintf(out, size, "1");
  }
}

int runQualifyingScan(sqlite3* db, QualifyingSource source, QualifyingScan* scan, char** message) {
  const QualifyingStatement statement =
      buildQualifyingStatement(scan->longOnly, scan->threshold, source);
  scan->numbers->reset();
  scan->rows = 0;
  return runStatement(db, statement.text, collectQualifyingRow, scan, message);
}

}  // namespace

sqlite3* openQuotationStore() { return openQuotationStoreAt(kDatabaseFileName); }

sqlite3* openQuotationStoreAt(const char* path) {
  sqlite3* db = nullptr;
  sqlite3_open(path, &db);
  return db;
}

StatementText buildStatement(const char* prefix, int number) {
  StatementText statement{};
  const size_t prefixLength = std::strlen(prefix);
  std::memcpy(statement.text, prefix, prefixLength);
  char* end = appendDecimal(statement.text + prefixLength, number);
  *end = '\0';
  return statement;
}

int queryLength(sqlite3* db, int number, LengthReading* reading, char** message) {
  const StatementText statement = buildStatement(kLengthQueryPrefix, number);
  reading->rowSeen = false;
  return runStatement(db, statement.text, readLengthColumn, reading, message);
}

int queryFortune(sqlite3* db, int number, char** message) {
  const StatementText statement = buildStatement(kFortuneQueryPrefix, number);
  return runStatement(db, statement.text, printFirstColumn, nullptr, message);
}

QualifyingStatement buildQualifyingStatement(bool longOnly, int32_t threshold,
                                             QualifyingSource source) {
  QualifyingStatement statement{};
  char window[160];
  if (source == QualifyingSource::kLengthRange) {
    // One range on the column alone, so that an index on length serves it;
    // the limit bounds what rows outside the numbers can cost.
    writeLengthWindow(window, sizeof window, "length", longOnly, threshold);
    std::snprintf(statement.text, sizeof statement.text,
                  "SELECT id, length FROM fortunes WHERE %s LIMIT %d", window,
                  kLengthRangeBudget + 1);
  } else {
    // The numbers' own rows, found by id (+length keeps the planner off an
    // index on length). An id stored as text compares as text, so all of
    // those are read too.
    writeLengthWindow(window, sizeof window, "+length", longOnly, threshold);
    std::snprintf(statement.text, sizeof statement.text,
                  "SELECT id, length FROM fortunes WHERE id >= 1 AND id <= %d AND %s"
                  " UNION ALL SELECT id, length FROM fortunes WHERE id >= '' AND %s",
                  kQuotationCount, window, window);
  }
  return statement;
}

int queryQualifyingNumbers(sqlite3* db, bool longOnly, int32_t threshold, QuotationSet* numbers,
                           char** message) {
  QualifyingScan scan;
  scan.longOnly = longOnly;
  scan.threshold = threshold;
  scan.numbers = numbers;
  const int status = runQualifyingScan(db, QualifyingSource::kLengthRange, &scan, message);
  if (status != SQLITE_OK || scan.rows <= kLengthRangeBudget) {
    return status;
  }
  return runQualifyingScan(db, QualifyingSource::kNumberRows, &scan, message);
}

bool lengthPassesFilter(bool longOnly, int32_t threshold, int32_t length) {
  return longOnly ? length >= threshold : length <= threshold;
}

void releaseQueryMessage(char* message) { sqlite3_free(message); }

void closeQuotationStore(sqlite3* db) { sqlite3_close(db); }

int printFirstColumn(void* /*unused*/, int /*columnCount*/, char** values, char** /*names*/) {
  writeLine(stdout, values[0] != nullptr ? values[0] : "");
  return 0;
}

int readLengthColumn(void* reading, int /*columnCount*/, char** values, char** /*names*/) {
  if (values[0] == nullptr) {
    return 0;
  }
  auto* slot = static_cast<LengthReading*>(reading);
  slot->value = parseStoredLength(values[0]);
  slot->rowSeen = true;
  return 0;
}

int32_t parseStoredLength(const char* text) {
  const char* p = text;
  while (isSpace(*p)) {
    ++p;
  }
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') {
    ++p;
  }
  int64_t magnitude = 0;
  for (; isDigit(*p); ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > static_cast<int64_t>(INT32_MAX) + 1) {
      break;
    }
  }
  if (negative) {
    return magnitude > static_cast<int64_t>(INT32_MAX) ? INT32_MIN
                                                       : static_cast<int32_t>(-magnitude);
  }
  return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}
