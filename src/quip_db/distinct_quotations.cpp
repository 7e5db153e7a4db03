/*
 * Walks the rows of fortunes that quip reaches, in number order, and hands each text to a callback
 * only the first time it appears; writeEntry writes one text in the collection format.
 * forEachDistinct first requires fortunes to be a table with the contract's columns, then streams
 * rows through forEachRow.
 */
#include "distinct_quotations.h"

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "collection_text.h"
#include "fortunes_table.h"
#include "sqlite_rows.h"

// Calls onQuotation(number, text) for each distinct text of the rows that
// quip reaches, in number order, until it returns false.
ToolStatus forEachDistinct(sqlite3* db, const std::string& path,
                           const std::function<bool(long, const std::string&)>& onQuotation) {
  ToolStatus status = requireFortunesTable(db, path);
  if (!status.ok()) {
    return status;
  }
  std::unordered_set<std::string> seen;
  std::string message;
  const int result = forEachRow(
      db,
      "SELECT number, fortune FROM (SELECT " + reachingNumberSql() +
          " AS number, fortune FROM fortunes NOT INDEXED) WHERE number IS NOT NULL AND fortune IS "
          "NOT NULL"
          " ORDER BY number",
      [&](sqlite3_stmt* row) {
        std::string text = columnText(row, 1);
        // Rows come ordered by number, so a repeated text keeps its lowest number; returning true
        // skips it and goes on.
        if (!seen.insert(text).second) {
          return true;
        }
        return onQuotation(static_cast<long>(sqlite3_column_int64(row, 0)), text);
      },
      &message);
  // Any result but SQLITE_OK becomes a read failure naming path.
  return result == SQLITE_OK ? ToolStatus{} : readFailure(path, message);
}

bool writeEntry(const std::string& text, std::FILE* out) {
  const std::string entry = formatEntry(text);
  // A short write counts as failure.
  return std::fwrite(entry.data(), 1, entry.size(), out) == entry.size();
}
