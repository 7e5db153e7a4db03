/*
 * Runs one statement step by step, handing each row to the caller's function, and reads column
 * text with its stored byte count, so text holding NUL bytes comes back whole.
 */
#include "sqlite_rows.h"

int forEachRow(sqlite3* db, const std::string& sql, const std::function<bool(sqlite3_stmt*)>& onRow,
               std::string* message) {
  sqlite3_stmt* statement = nullptr;
  int status = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
  while (status == SQLITE_OK) {
    const int step = sqlite3_step(statement);
    if (step == SQLITE_DONE) {
      break;
    }
    if (step != SQLITE_ROW) {
      status = step;
      break;
    }
    if (!onRow(statement)) {
      break;
    }
  }
  // Only a failure fills *message: a run that reaches SQLITE_DONE, or that onRow stops, returns
  // SQLITE_OK and leaves *message as it was.
  if (status != SQLITE_OK) {
    *message = sqlite3_errmsg(db);
  }
  sqlite3_finalize(statement);
  return status;
}

std::string columnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (text == nullptr) {
    return std::string();
  }
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}
