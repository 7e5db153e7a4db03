#include "collection_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "contract.h"
#include "sqlite_rows.h"

namespace {

constexpr size_t kExamples = 5;

void note(CheckFinding* finding, const std::string& example) {
  ++finding->count;
  if (finding->examples.size() < kExamples) {
    finding->examples.push_back(example);
  }
}

void keep(CheckReport* report, CheckFinding finding) {
  if (finding.count > 0) {
    report->problems.push_back(std::move(finding));
  }
}

std::string lowercase(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// What stands under the name fortunes: "table", "view", "virtual table",
// or nothing; and the names of its columns, in lower case.
struct FortunesShape {
  std::string kind;
  std::set<std::string> columns;
};

ToolStatus readShape(sqlite3* db, const std::string& path, FortunesShape* shape) {
  std::string message;
  if (forEachRow(
          db, "SELECT type, sql FROM sqlite_master WHERE name = 'fortunes' COLLATE NOCASE",
          [&](sqlite3_stmt* row) {
            shape->kind = columnText(row, 0);
            const std::string sql = lowercase(columnText(row, 1));
            if (shape->kind == "table" && sql.rfind("create virtual table", 0) == 0) {
              shape->kind = "virtual table";
            }
            return false;
          },
          &message) != SQLITE_OK) {
    return readFailure(path, message);
  }
  if (shape->kind != "table") {
    return {};  // a view's columns are not read: reading them may never end
  }
  // table_xinfo lists generated columns too, which quip reads like any other.
  if (forEachRow(
          db, "SELECT name FROM pragma_table_xinfo('fortunes')",
          [&](sqlite3_stmt* row) {
            shape->columns.insert(lowercase(columnText(row, 0)));
            return true;
          },
          &message) != SQLITE_OK) {
    return readFailure(path, message);
  }
  return {};
}

ToolStatus checkColumns(sqlite3* db, const std::string& path, CheckReport* report, bool* usable) {
  FortunesShape shape;
  ToolStatus status = readShape(db, path, &shape);
  *usable = false;
  if (!status.ok()) {
    return status;
  }
  if (shape.kind.empty()) {
    report->problems.push_back({"no table fortunes", 1, {}});
    return {};
  }
  if (shape.kind != "table") {
    report->problems.push_back({"fortunes is a " + shape.kind + ", not a table", 1, {}});
    return {};
  }
  CheckFinding missing{"missing columns", 0, {}};
  for (const char* name : {"id", "fortune", "length"}) {
    if (shape.columns.count(name) == 0) {
      note(&missing, name);
    }
  }
  *usable = missing.count == 0;
  keep(report, std::move(missing));
  return {};
}

// Warnings about the files the library keeps beside the database.
ToolStatus checkCompanions(sqlite3* db, const std::string& path, CheckReport* report) {
  struct stat info {};
  if (stat((path + "-journal").c_str(), &info) == 0 && info.st_size > 0) {
    report->warnings.push_back(kHotJournalWords);
  }
  std::string mode;
  std::string message;
  if (forEachRow(
          db, "PRAGMA journal_mode",
          [&](sqlite3_stmt* row) {
            mode = columnText(row, 0);
            return false;
          },
          &message) != SQLITE_OK) {
    return readFailure(path, message);
  }
  if (lowercase(mode) == "wal") {
    report->warnings.push_back("in WAL mode: each run of quip leaves " + path + "-wal and " + path +
                               "-shm beside it");
  }
  return {};
}

ToolStatus checkRows(sqlite3* db, const std::string& path, CheckReport* report) {
  std::vector<int> rowsPerNumber(kQuotationCount + 1, 0);
  CheckFinding nullText{"NULL fortune", 0, {}};
  CheckFinding nullLength{"NULL length", 0, {}};
  CheckFinding wrongLength{"length not the text's length in characters", 0, {}};
  std::string message;
  const std::string sql = std::string(
                              "SELECT CAST(id AS INTEGER), fortune IS NULL, length IS NULL,"
                              " typeof(length) = 'integer' AND length = length(fortune), length,"
                              " length(fortune)") +
                          " FROM fortunes WHERE " + numberedRowsCondition() + " ORDER BY 1";
  const int status = forEachRow(
      db, sql,
      [&](sqlite3_stmt* row) {
        // The number comes from the file: it indexes the counts only once
        // it is known to lie among them.
        const sqlite3_int64 number = sqlite3_column_int64(row, 0);
        if (number < 1 || number > kQuotationCount) {
          return true;
        }
        const std::string label = std::to_string(number);
        ++rowsPerNumber[static_cast<size_t>(number)];
        if (sqlite3_column_int(row, 1) != 0) {
          note(&nullText, label);
        }
        if (sqlite3_column_int(row, 2) != 0) {
          note(&nullLength, label);
        }
        if (sqlite3_column_int(row, 1) == 0 && sqlite3_column_int(row, 2) == 0 &&
            sqlite3_column_int(row, 3) == 0) {
          note(&wrongLength,
               label + " (" + columnText(row, 4) + ", text has " + columnText(row, 5) + ")");
        }
        return true;
      },
      &message);
  if (status != SQLITE_OK) {
    return readFailure(path, message);
  }
  CheckFinding missing{"missing numbers", 0, {}};
  CheckFinding duplicated{"numbers with more than one row", 0, {}};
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

ToolStatus checkLengthIndex(sqlite3* db, const std::string& path, CheckReport* report) {
  // An index whose first column is length, on the whole table, serves the
  // range that quip -l and -s ask for.
  std::string message;
  bool found = false;
  if (forEachRow(
          db,
          "SELECT 1 FROM pragma_index_list('fortunes') AS list,"
          " pragma_index_info(list.name) AS info"
          " WHERE list.partial = 0 AND info.seqno = 0 AND info.name = 'length' COLLATE NOCASE",
          [&](sqlite3_stmt* /*row*/) {
            found = true;
            return false;
          },
          &message) != SQLITE_OK) {
    return readFailure(path, message);
  }
  if (!found) {
    report->warnings.push_back("no index on length: quip -l and -s are slower when few match");
  }
  return {};
}

}  // namespace

ToolStatus requireFortunesTable(sqlite3* db, const std::string& path) {
  FortunesShape shape;
  ToolStatus status = readShape(db, path, &shape);
  if (!status.ok()) {
    return status;
  }
  if (shape.kind.empty()) {
    return failure(path + ": no table fortunes (quip-db check tells more)");
  }
  if (shape.kind != "table") {
    return failure(path + ": fortunes is a " + shape.kind + ", not a table");
  }
  for (const char* name : {"id", "fortune", "length"}) {
    if (shape.columns.count(name) == 0) {
      return failure(path + ": the table fortunes has no column " + name);
    }
  }
  return {};
}

ToolStatus checkDatabase(sqlite3* db, const std::string& path, CheckReport* report) {
  bool usable = false;
  ToolStatus status = checkColumns(db, path, report, &usable);
  if (status.ok() && usable) {
    status = checkRows(db, path, report);
  }
  if (status.ok() && usable) {
    status = checkLengthIndex(db, path, report);
  }
  if (status.ok()) {
    status = checkCompanions(db, path, report);
  }
  return status;
}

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
