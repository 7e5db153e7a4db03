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

// Marks the numbers of a comma-separated id list, as group_concat gives it;
// anything that is not a quotation number is passed over.
int collectQuotationNumbers(void* numbers, int /*columnCount*/, char** values, char** /*names*/) {
  if (values[0] == nullptr) {
    return 0;
  }
  for (const char* p = values[0]; *p != '\0';) {
    const int number = parseQuotationNumber(p);
    if (number > 0) {
      static_cast<QuotationSet*>(numbers)->set(static_cast<size_t>(number));
    }
    while (*p != '\0' && *p != ',') {
      ++p;
    }
    if (*p == ',') {
      ++p;
    }
  }
  return 0;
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

StatementText buildQualifyingStatement(bool longOnly, int32_t threshold) {
  // A range on the column alone, so that an index on length serves it. The
  // bounds also keep the reals the length statement reads truncated (120.5
  // reads as 120), and the upper bound of -l leaves out text and blobs, which
  // compare above every number. All ids come back in one row.
  const int64_t n = threshold;
  StatementText statement{};
  if (longOnly) {
    std::snprintf(statement.text, sizeof statement.text,
                  "SELECT group_concat(id) FROM fortunes WHERE length %s %lld AND length <= %lld",
                  n > 0 ? ">=" : ">", static_cast<long long>(n > 0 ? n : n - 1),
                  static_cast<long long>(INT64_MAX));
  } else {
    std::snprintf(statement.text, sizeof statement.text,
                  "SELECT group_concat(id) FROM fortunes WHERE length %s %lld",
                  n >= 0 ? "<" : "<=", static_cast<long long>(n >= 0 ? n + 1 : n));
  }
  return statement;
}

int queryQualifyingNumbers(sqlite3* db, bool longOnly, int32_t threshold, QuotationSet* numbers,
                           char** message) {
  const StatementText statement = buildQualifyingStatement(longOnly, threshold);
  numbers->reset();
  return runStatement(db, statement.text, collectQuotationNumbers, numbers, message);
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
