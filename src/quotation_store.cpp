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

}  // namespace

int runQuery(sqlite3* db, const char* sql, sqlite3_callback callback, void* userData,
             char** message) {
  *message = nullptr;
  if (db == nullptr) {
    return kNoConnectionStatus;
  }
  return sqlite3_exec(db, sql, callback, userData, message);
}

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
  return runQuery(db, statement.text, readLengthColumn, reading, message);
}

int queryFortune(sqlite3* db, int number, char** message) {
  const StatementText statement = buildStatement(kFortuneQueryPrefix, number);
  return runQuery(db, statement.text, printFirstColumn, nullptr, message);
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
