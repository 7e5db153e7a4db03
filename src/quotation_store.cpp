#include "quotation_store.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>

#include "output.h"

namespace {

// The library's result when there is no connection to run a statement on.
constexpr int kNoConnectionStatus = SQLITE_MISUSE;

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
  char* const digits = statement.text + prefixLength;
  // The buffer holds any int, so the conversion cannot run out of room.
  *std::to_chars(digits, statement.text + sizeof statement.text - 1, number).ptr = '\0';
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
