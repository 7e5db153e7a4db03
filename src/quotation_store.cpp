/*
 * Reads quotations and their stored lengths from the SQLite store by two paths. One-shot queries
 * build their SQL as a fixed prefix followed by the number and run it with sqlite3_exec, which
 * passes rows to printFirstColumn or readLengthColumn. The probe path prepares the length query
 * once with a ?1 parameter, then binds, steps and resets it for each number until
 * closeLengthProbe. Messages from both paths are SQLite allocations freed by releaseQueryMessage.
 */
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
  // Without a connection the call reports SQLITE_MISUSE with a null message instead of reaching
  // sqlite3_exec.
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

// Prefix and digits share one fixed buffer: prefix P and number 42 give P42 followed by a NUL.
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
  // Cleared first, since readLengthColumn sets it only when a non-NULL value arrives.
  reading->rowSeen = false;
  return runQuery(db, statement.text, readLengthColumn, reading, message);
}

int queryFortune(sqlite3* db, int number, char** message) {
  const StatementText statement = buildStatement(kFortuneQueryPrefix, number);
  return runQuery(db, statement.text, printFirstColumn, nullptr, message);
}

int openLengthProbe(sqlite3* db, LengthProbe* probe, char** message) {
  *message = nullptr;
  if (db == nullptr) {
    return kNoConnectionStatus;
  }
  char sql[sizeof(StatementText::text)];
  std::snprintf(sql, sizeof sql, "%s?1", kLengthQueryPrefix);
  const int status = sqlite3_prepare_v2(db, sql, -1, &probe->statement, nullptr);
  // Copied with sqlite3_mprintf so the caller frees it through releaseQueryMessage, just as it
  // frees an exec message.
  if (status != SQLITE_OK) {
    *message = sqlite3_mprintf("%s", sqlite3_errmsg(db));
  }
  return status;
}

bool readStoredLength(sqlite3_stmt* statement, int column, int32_t* length) {
  const int type = sqlite3_column_type(statement, column);
  if (type == SQLITE_INTEGER) {
    // An integer's text reads back as the integer, saturated.
    const sqlite3_int64 value = sqlite3_column_int64(statement, column);
    *length = value > INT32_MAX   ? INT32_MAX
              : value < INT32_MIN ? INT32_MIN
                                  : static_cast<int32_t>(value);
    return true;
  }
  // NULL leaves *length untouched and counts as no value. Text, real or blob values are read as
  // text and parsed.
  if (type == SQLITE_NULL) {
    return false;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  *length = parseStoredLength(text != nullptr ? text : "");
  return true;
}

int probeLength(sqlite3* db, LengthProbe* probe, int number, LengthReading* reading,
                char** message) {
  *message = nullptr;
  reading->rowSeen = false;
  sqlite3_stmt* const statement = probe->statement;
  sqlite3_bind_int(statement, 1, number);
  int status = SQLITE_ROW;
  while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
    // Every row is stepped to the end, so the last non-NULL value wins, and rowSeen stays true
    // once any value was seen.
    reading->rowSeen = readStoredLength(statement, 0, &reading->value) || reading->rowSeen;
  }
  if (status != SQLITE_DONE) {
    *message = sqlite3_mprintf("%s", sqlite3_errmsg(db));
  }
  sqlite3_reset(statement);
  return status == SQLITE_DONE ? SQLITE_OK : status;
}

int lengthProbeSteps(LengthProbe* probe) {
  // The reset flag 1 makes each call count only the steps since the previous call.
  return sqlite3_stmt_status(probe->statement, SQLITE_STMTSTATUS_VM_STEP, 1);
}

void closeLengthProbe(LengthProbe* probe) {
  sqlite3_finalize(probe->statement);
  probe->statement = nullptr;
}

void releaseQueryMessage(char* message) { sqlite3_free(message); }

void closeQuotationStore(sqlite3* db) { sqlite3_close(db); }

int printFirstColumn(void* /*unused*/, int /*columnCount*/, char** values, char** /*names*/) {
  writeLine(stdout, values[0] != nullptr ? values[0] : "");
  return 0;
}

// A NULL value leaves rowSeen false; returning 0 lets sqlite3_exec go on to later rows.
int readLengthColumn(void* reading, int /*columnCount*/, char** values, char** /*names*/) {
  if (values[0] == nullptr) {
    return 0;
  }
  auto* slot = static_cast<LengthReading*>(reading);
  slot->value = parseStoredLength(values[0]);
  slot->rowSeen = true;
  return 0;
}
