#include "fortunes_table.h"

#include <set>

#include "contract.h"
#include "sqlite_rows.h"
#include "util.h"

namespace {

const char* kindName(FortunesKind kind) {
  switch (kind) {
    case FortunesKind::kView:
      return "view";
    case FortunesKind::kVirtualTable:
      return "virtual table";
    default:
      return "table";
  }
}

}  // namespace

ToolStatus readFortunesShape(sqlite3* db, const std::string& path, FortunesShape* shape) {
  *shape = FortunesShape{};
  std::string message;
  if (forEachRow(
          db,
          "SELECT type, sql FROM sqlite_master WHERE type IN ('table', 'view')"
          " AND name = 'fortunes' COLLATE NOCASE",
          [&](sqlite3_stmt* row) {
            const std::string sql = lowercase(columnText(row, 1));
            if (columnText(row, 0) == "view") {
              shape->kind = FortunesKind::kView;
            } else if (sql.rfind("create virtual table", 0) == 0) {
              shape->kind = FortunesKind::kVirtualTable;
            } else {
              shape->kind = FortunesKind::kTable;
            }
            return false;
          },
          &message) != SQLITE_OK) {
    return readFailure(path, message);
  }
  if (shape->kind != FortunesKind::kTable) {
    return {};  // a view's columns are not read: reading them may never end
  }
  // table_xinfo lists generated columns too, which quip reads like any other.
  std::set<std::string> columns;
  if (forEachRow(
          db, "SELECT name FROM pragma_table_xinfo('fortunes')",
          [&](sqlite3_stmt* row) {
            columns.insert(lowercase(columnText(row, 0)));
            return true;
          },
          &message) != SQLITE_OK) {
    return readFailure(path, message);
  }
  for (const char* name : kFortunesColumns) {
    if (columns.count(name) == 0) {
      shape->missingColumns.emplace_back(name);
    }
  }
  return {};
}

std::string kindFault(const FortunesShape& shape) {
  if (shape.kind == FortunesKind::kNone) {
    return "no table fortunes";
  }
  if (shape.kind != FortunesKind::kTable) {
    return std::string("fortunes is a ") + kindName(shape.kind) + ", not a table";
  }
  return "";
}

ToolStatus requireFortunesTable(sqlite3* db, const std::string& path) {
  FortunesShape shape;
  ToolStatus status = readFortunesShape(db, path, &shape);
  if (!status.ok()) {
    return status;
  }
  if (shape.kind == FortunesKind::kNone) {
    return fileFailure(path, ": no table fortunes (quip-db check tells more)");
  }
  if (shape.kind != FortunesKind::kTable) {
    return fileFailure(path, ": " + kindFault(shape));
  }
  if (!shape.missingColumns.empty()) {
    return fileFailure(path, ": the table fortunes has no column " + shape.missingColumns.front());
  }
  return {};
}

std::string reachingNumberSql() {
  // Only the number CAST(id AS INTEGER) can equal id at all (as a number, as
  // its digits under TEXT affinity, or with blanks after them under RTRIM),
  // so the library's own "id == N" is asked of that one number. Adding 0
  // takes away the CAST's INTEGER affinity: like the literal in quip's
  // statement, N then has none, and the column's affinity decides.
  const std::string number = "CAST(id AS INTEGER)";
  return "CASE WHEN " + number + " BETWEEN 1 AND " + std::to_string(kQuotationCount) +
         " AND id == " + number + " + 0 THEN " + number + " END";
}
