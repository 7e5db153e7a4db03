/*
 * Checks an open SQLite database against the fortunes contract and turns what it finds into report
 * lines. checkDatabase runs the column check first, and only when every expected column exists
 * does it read the rows, run the library's integrity check and look for a length index. The
 * warnings about companion files run whenever reading succeeds. Each check adds CheckFinding
 * entries to report->problems, where any entry means the database does not conform, or adds text
 * to report->warnings. A failed ToolStatus means only that the file could not be read, and
 * describeCheck prints problems and warnings in the order they were added.
 */
#include "collection_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "contract.h"
#include "fortunes_table.h"
#include "sqlite_rows.h"
#include "util.h"

namespace {

// Each finding counts every occurrence but lists at most this many examples.
constexpr size_t kExamples = 5;

void note(CheckFinding* finding, const std::string& example) {
  ++finding->count;
  if (finding->examples.size() < kExamples) {
    finding->examples.push_back(example);
  }
}

// Only a finding noted at least once becomes a problem, so a check can build its findings
// unconditionally and hand all of them here.
void keep(CheckReport* report, CheckFinding finding) {
  if (finding.count > 0) {
    report->problems.push_back(std::move(finding));
  }
}

// A stored value as an example: short, on one line, its kind in sight.
std::string describeValue(sqlite3_stmt* row, int column) {
  // Longer text is cut to this many characters and ends in "...'": a 30-character text shows its
  // first 24.
  constexpr size_t kLongest = 24;
  switch (sqlite3_column_type(row, column)) {
    case SQLITE_NULL:
      return "NULL";
    case SQLITE_BLOB:
      return "a blob of " + std::to_string(sqlite3_column_bytes(row, column)) + " bytes";
    case SQLITE_TEXT: {
      std::string text = columnText(row, column);
      const bool cut = text.size() > kLongest;
      text.resize(std::min(text.size(), kLongest));
      for (char& c : text) {
        // Control characters and DEL become '?' so that an example stays on one report line.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          c = '?';
        }
      }
      return "'" + text + (cut ? "...'" : "'");
    }
    // Integers and reals are shown as the library renders them as text, without quotes.
    default:
      return columnText(row, column);
  }
}

// *usable is cleared before anything else, so any early return leaves it false. A kind fault is
// one problem with count 1 and stops before the column list, and the rows count as usable only
// when no column is missing.
ToolStatus checkColumns(sqlite3* db, const std::string& path, CheckReport* report, bool* usable) {
  FortunesShape shape;
  ToolStatus status = readFortunesShape(db, path, &shape);
  *usable = false;
  if (!status.ok()) {
    return status;
  }
  const std::string fault = kindFault(shape);
  if (!fault.empty()) {
    report->problems.push_back({fault, 1, {}});
    return {};
  }
  CheckFinding missing{"missing columns", 0, {}};
  for (const std::string& name : shape.missingColumns) {
    note(&missing, name);
  }
  *usable = missing.count == 0;
  keep(report, std::move(missing));
  return {};
}

// Warnings about the files the library keeps beside the database.
ToolStatus checkCompanions(sqlite3* db, const std::string& path, CheckReport* report) {
  struct stat info {};
  // Only a journal file of nonzero size beside the database is warned about; an absent or empty
  // one is not.
  if (stat((path + "-journal").c_str(), &info) == 0 && info.st_size > 0) {
    report->warnings.push_back(kHotJournalWords);
  }
  std::string mode;
  std::string message;
  if (forFirstRow(
          db, "PRAGMA journal_mode", [&](sqlite3_stmt* row) { mode = columnText(row, 0); },
          &message) != SQLITE_OK) {
    return readFailure(path, message);
  }
  if (lowercase(mode) == "wal") {
    report->warnings.push_back("in WAL mode: each run of quip leaves " + path + "-wal and " + path +
                               "-shm beside it");
  }
  return {};
}

// Counts the rows of each number as quip's statements reach them, and
// judges each reached row; rows that no number reaches are only counted.
// The table itself is read, never an index that may disagree with it.
ToolStatus checkRows(sqlite3* db, const std::string& path, CheckReport* report) {
  // The counts are indexed by the number itself, so slot 0 stays unused and there are
  // kQuotationCount + 1 slots.
  std::vector<int> rowsPerNumber(kQuotationCount + 1, 0);
  CheckFinding nullText{"NULL fortune", 0, {}};
  CheckFinding nullLength{"NULL length", 0, {}};
  CheckFinding wrongLength{"length not the text's length in characters", 0, {}};
  CheckFinding unreached{"", 0, {}};
  std::string message;
  // Column 0 is the number quip's lookup reaches the row by. Column 4 is 1 only when length is an
  // integer equal to the text's character count.
  const std::string sql = "SELECT " + reachingNumberSql() +
                          ", id, fortune IS NULL, length IS NULL,"
                          " typeof(length) = 'integer' AND length = length(fortune), length,"
                          " length(fortune) FROM fortunes NOT INDEXED";
  const int status = forEachRow(
      db, sql,
      [&](sqlite3_stmt* row) {
        // The number comes from the file: it indexes the counts only once
        // it is known to lie among them.
        const sqlite3_int64 number = sqlite3_column_int64(row, 0);
        // A row with no reaching number, or with one outside 1 to kQuotationCount, goes to
        // unreached with its id as the example and is not judged further.
        if (sqlite3_column_type(row, 0) == SQLITE_NULL || number < 1 || number > kQuotationCount) {
          note(&unreached, "id " + describeValue(row, 1));
          return true;
        }
        const std::string label = std::to_string(number);
        ++rowsPerNumber[static_cast<size_t>(number)];
        if (sqlite3_column_int(row, 2) != 0) {
          note(&nullText, label);
        }
        if (sqlite3_column_int(row, 3) != 0) {
          note(&nullLength, label);
        }
        // A wrong length is judged only when neither text nor length is NULL, so a NULL is
        // reported once, under its own finding.
        if (sqlite3_column_int(row, 2) == 0 && sqlite3_column_int(row, 3) == 0 &&
            sqlite3_column_int(row, 4) == 0) {
          note(&wrongLength,
               label + " (" + describeValue(row, 5) + ", text has " + columnText(row, 6) + ")");
        }
        return true;
      },
      &message);
  if (status != SQLITE_OK) {
    return readFailure(path, message);
  }
  CheckFinding missing{"missing numbers", 0, {}};
  CheckFinding duplicated{"numbers with more than one row", 0, {}};
  // Each number lands in exactly one of missing, duplicated or report->quotations; a number 7 with
  // 3 rows is noted as "7 (3 rows)".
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
  // Problems are kept in this order, and describeCheck prints them in it.
  for (CheckFinding* finding : {&missing, &duplicated, &nullText, &nullLength, &wrongLength}) {
    keep(report, std::move(*finding));
  }
  // Unreached rows break no rule: they become one warning, listing only the examples kept (at most
  // five).
  if (unreached.count > 0) {
    std::string warning = counted(unreached.count, "row", "rows") +
                          " that quip never reads (no \"id == N\" for N from 1 to " +
                          std::to_string(kQuotationCount) + " finds " +
                          (unreached.count == 1 ? "it" : "them") + "), e.g. ";
    for (size_t i = 0; i < unreached.examples.size(); ++i) {
      warning += (i > 0 ? ", " : "") + unreached.examples[i];
    }
    report->warnings.push_back(warning);
  }
  return {};
}

ToolStatus checkLengthIndex(sqlite3* db, const std::string& path, CheckReport* report) {
  // An index whose first column is length, on the whole table, serves the
  // range that quip -l and -s ask for.
  std::string message;
  bool found = false;
  // This matches a non-partial index whose first column, at seqno 0, is length, in any letter
  // case.
  if (forFirstRow(
          db,
          "SELECT 1 FROM pragma_index_list('fortunes') AS list,"
          " pragma_index_info(list.name) AS info"
          " WHERE list.partial = 0 AND info.seqno = 0 AND info.name = 'length' COLLATE NOCASE",
          [&](sqlite3_stmt* /*row*/) { found = true; }, &message) != SQLITE_OK) {
    return readFailure(path, message);
  }
  if (!found) {
    report->warnings.push_back("no index on length: quip -l and -s are slower when few match");
  }
  return {};
}

// The library's own check of fortunes and its indexes: quick_check would
// not see an index that lacks rows of the table, integrity_check does. An
// index that disagrees with the table misleads quip -l and -s, so each one
// named is a finding of its own.
ToolStatus checkIntegrity(sqlite3* db, const std::string& path, CheckReport* report) {
  // The check stops after this many lines, its default.
  constexpr long kIntegrityCheckLines = 100;
  long lines = 0;
  std::vector<CheckFinding> findings;
  std::string message;
  if (forEachRow(
          db, "SELECT * FROM pragma_integrity_check('fortunes')",
          [&](sqlite3_stmt* row) {
            const std::string line = columnText(row, 0);
            // A single "ok" line means the check found nothing, and returning false ends the walk.
            if (line == "ok") {
              return false;
            }
            ++lines;
            // The text after the last " index " is taken as the index name, and a line without it
            // counts as table damage. Lines with the same what share one finding.
            const size_t index = line.rfind(" index ");
            const std::string what =
                index == std::string::npos
                    ? "damaged table (the library's integrity check)"
                    : "index " + line.substr(index + 7) + " disagrees with the table";
            auto found = std::find_if(findings.begin(), findings.end(),
                                      [&](const CheckFinding& f) { return f.what == what; });
            if (found == findings.end()) {
              findings.push_back({what, 0, {}});
              found = findings.end() - 1;
            }
            // "row 7 missing from index x" is noted as "row 7 missing".
            std::string example = index == std::string::npos ? line : line.substr(0, index);
            // " from" and then " in" are stripped in turn: "row 7 missing from index x", cut
            // before " index ", is "row 7 missing from", which becomes "row 7 missing".
            for (const char* joint : {" from", " in"}) {
              const size_t size = std::strlen(joint);
              if (example.size() > size &&
                  example.compare(example.size() - size, size, joint) == 0) {
                example.resize(example.size() - size);
              }
            }
            note(&*found, example);
            return true;
          },
          &message) != SQLITE_OK) {
    return readFailure(path, message);
  }
  for (CheckFinding& finding : findings) {
    // Once the lines reach the check's stopping count, the check may have stopped early, so every
    // count is marked as a lower bound.
    finding.countIsLeast = lines >= kIntegrityCheckLines;
    keep(report, std::move(finding));
  }
  return {};
}

}  // namespace

// checkCompanions runs even when the columns leave the table unusable, so the journal and WAL
// warnings still appear.
ToolStatus checkDatabase(sqlite3* db, const std::string& path, CheckReport* report) {
  bool usable = false;
  ToolStatus status = checkColumns(db, path, report, &usable);
  if (status.ok() && usable) {
    status = checkRows(db, path, report);
  }
  if (status.ok() && usable) {
    status = checkIntegrity(db, path, report);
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
  // Whether the file conforms depends only on problems; warnings never change it.
  std::string text = path + (report.problems.empty() ? ": conforms" : ": does not conform");
  text += " (" + std::to_string(report.quotations) + " of " + std::to_string(kQuotationCount) +
          " numbers name exactly one quotation)\n";
  for (const CheckFinding& finding : report.problems) {
    text += "  " + finding.what;
    // A count is printed when it is over 1 or when there are examples. A single finding without
    // examples, such as a kind fault, shows its description alone.
    if (finding.count > 1 || !finding.examples.empty()) {
      text +=
          std::string(finding.countIsLeast ? ": at least " : ": ") + std::to_string(finding.count);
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
