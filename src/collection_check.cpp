/*
 * Checks an existing database against the layout the quotation store queries. checkDatabase runs
 * checkColumns first and goes on to checkRows and checkLengthIndex only when fortunes has id,
 * fortune and length. Each check adds findings (a count and up to five examples) to the report's
 * problems, or text to its warnings. A failed query instead returns an error status and stops the
 * checks. describeCheck renders the report, and openReadOnly opens the file without write access.
 */
#include "collection_check.h"

#include <algorithm>
#include <set>

#include "quotation_store.h"
#include "sqlite_rows.h"

namespace {

// Caps the examples kept for each finding, while the count goes on past the cap.
constexpr size_t kExamples = 5;

// Rows whose id names a quotation number the way "id == N" would.
constexpr const char* kNumberedRows =
    " FROM fortunes WHERE id BETWEEN 1 AND 15598 AND id = CAST(id AS INTEGER)";

void note(CheckFinding* finding, const std::string& example) {
  ++finding->count;
  if (finding->examples.size() < kExamples) {
    finding->examples.push_back(example);
  }
}

// Only findings with a nonzero count reach the report.
void keep(CheckReport* report, CheckFinding finding) {
  if (finding.count > 0) {
    report->problems.push_back(std::move(finding));
  }
}

ToolStatus readFailure(const std::string& message) {
  return failure("cannot read the database: " + message);
}

ToolStatus checkColumns(sqlite3* db, CheckReport* report, bool* usable) {
  std::string message;
  std::string type;
  // Stops after the first row. An empty type means no table or view has the name fortunes.
  if (forEachRow(
          db, "SELECT type FROM sqlite_master WHERE name = 'fortunes'",
          [&](sqlite3_stmt* row) {
            type = columnText(row, 0);
            return false;
          },
          &message) != SQLITE_OK) {
    return readFailure(message);
  }
  *usable = false;
  if (type.empty()) {
    report->problems.push_back({"no table fortunes", 1, {}});
    return {};
  }
  // A view named fortunes is reported as a problem, but its columns are still checked.
  if (type != "table") {
    report->problems.push_back({"fortunes is a " + type + ", not a table", 1, {}});
  }
  std::set<std::string> columns;
  if (forEachRow(
          db, "PRAGMA table_info(fortunes)",
          [&](sqlite3_stmt* row) {
            // Column 1 of table_info is the column's name.
            columns.insert(columnText(row, 1));
            return true;
          },
          &message) != SQLITE_OK) {
    return readFailure(message);
  }
  CheckFinding missing{"missing columns", 0, {}};
  for (const char* name : {"id", "fortune", "length"}) {
    if (columns.count(name) == 0) {
      note(&missing, name);
    }
  }
  *usable = missing.count == 0;
  keep(report, std::move(missing));
  return {};
}

ToolStatus checkRows(sqlite3* db, CheckReport* report) {
  std::vector<int> rowsPerNumber(kQuotationCount + 1, 0);
  CheckFinding nullText{"NULL fortune", 0, {}};
  CheckFinding nullLength{"NULL length", 0, {}};
  CheckFinding wrongLength{"length not the text's length in characters", 0, {}};
  std::string message;
  // Column 3 is 0 when length is not stored as an integer or differs from length(fortune), which
  // counts characters. For example, '12' stored as text is counted as a wrong length.
  const std::string sql = std::string(
                              "SELECT CAST(id AS INTEGER), fortune IS NULL, length IS NULL,"
                              " typeof(length) = 'integer' AND length = length(fortune), length,"
                              " length(fortune)") +
                          kNumberedRows + " ORDER BY 1";
  const int status = forEachRow(
      db, sql,
      [&](sqlite3_stmt* row) {
        const int number = sqlite3_column_int(row, 0);
        const std::string label = std::to_string(number);
        ++rowsPerNumber[static_cast<size_t>(number)];
        if (sqlite3_column_int(row, 1) != 0) {
          note(&nullText, label);
        }
        if (sqlite3_column_int(row, 2) != 0) {
          note(&nullLength, label);
        }
        // A NULL makes column 3 NULL, which reads as 0, so wrong lengths are noted only when
        // neither value is NULL.
        if (sqlite3_column_int(row, 1) == 0 && sqlite3_column_int(row, 2) == 0 &&
            sqlite3_column_int(row, 3) == 0) {
          note(&wrongLength,
               label + " (" + columnText(row, 4) + ", text has " + columnText(row, 5) + ")");
        }
        return true;
      },
      &message);
  if (status != SQLITE_OK) {
    return readFailure(message);
  }
  CheckFinding missing{"missing numbers", 0, {}};
  CheckFinding duplicated{"numbers with more than one row", 0, {}};
  // Each number is either missing, duplicated or named by exactly one row, and only the last kind
  // counts toward report->quotations.
  for (int number = 1; number <= kQuotationCount; ++number) {
    const int rows = rowsPerNumber[static_cast<size_t>(number)];
    if (rows == 0) {
      note(&missing, std::to_string(number));
    } else if (rows > 1) {
      note(&duplicated, std::to_string(number) + " (" + std::to_string(rows) + " rows)");
    } else {
      ++report->quotations;
    }
  }
  for (CheckFinding* finding : {&missing, &duplicated, &nullText, &nullLength, &wrongLength}) {
    keep(report, std::move(*finding));
  }
  return {};
}

ToolStatus checkLengthIndex(sqlite3* db, CheckReport* report) {
  std::string message;
  std::vector<std::string> indexes;
  if (forEachRow(
          db, "PRAGMA index_list(fortunes)",
          [&](sqlite3_stmt* row) {
            indexes.push_back(columnText(row, 1));
            return true;
          },
          &message) != SQLITE_OK) {
    return readFailure(message);
  }
  bool found = false;
  for (const std::string& index : indexes) {
    std::string escaped;
    for (const char c : index) {
      escaped += c;
      if (c == '"') {
        escaped += '"';
      }
    }
    forEachRow(
        db, "PRAGMA index_info(\"" + escaped + "\")",
        [&](sqlite3_stmt* row) {
          // Column 0 of index_info is the position within the index and column 2 the column name,
          // so an index is found only when length is its first column.
          found = found || (sqlite3_column_int(row, 0) == 0 && columnText(row, 2) == "length");
          return true;
        },
        &message);
  }
  // A missing index is a warning, so the database still conforms without one.
  if (!found) {
    report->warnings.push_back("no index on length: quip -l and -s are slower when few match");
  }
  return {};
}

}  // namespace

// *db stays null on failure. The handle is closed even when opening fails, because SQLite may
// allocate one anyway.
ToolStatus openReadOnly(const std::string& path, sqlite3** db) {
  *db = nullptr;
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ToolStatus status =
        failure(path + ": " + (handle != nullptr ? sqlite3_errmsg(handle) : "out of memory"));
    sqlite3_close(handle);
    return status;
  }
  // A locked database is reported, not waited for without end.
  sqlite3_busy_timeout(handle, 1000);
  *db = handle;
  return {};
}

ToolStatus checkDatabase(sqlite3* db, CheckReport* report) {
  bool usable = false;
  ToolStatus status = checkColumns(db, report, &usable);
  if (status.ok() && usable) {
    status = checkRows(db, report);
  }
  if (status.ok() && usable) {
    status = checkLengthIndex(db, report);
  }
  return status;
}

// The database conforms exactly when there are no problems, whatever the warnings say. A count is
// printed only when it is above 1 or has examples, so a finding such as "no table fortunes" prints
// bare.
std::string describeCheck(const std::string& path, const CheckReport& report) {
  std::string text = path + (report.problems.empty() ? ": conforms" : ": does not conform");
  text += " (" + std::to_string(report.quotations) + " of " + std::to_string(kQuotationCount) +
          " numbers name exactly one quotation)\n";
  for (const CheckFinding& finding : report.problems) {
    text += "  " + finding.what;
    if (finding.count > 1 || !finding.examples.empty()) {
      text += ": " + std::to_string(finding.count);
    }
    if (!finding.examples.empty()) {
      text += ", e.g. ";
      for (size_t i = 0; i < finding.examples.size(); ++i) {
        text += (i > 0 ? ", " : "") + finding.examples[i];
      }
    }
    text += "\n";
  }
  for (const std::string& warning : report.warnings) {
    text += "  warning: " + warning + "\n";
  }
  return text;
}
