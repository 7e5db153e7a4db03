// The queries that narrow the filtered search: what they read, through which
// plan, and how each row's id and length are taken. The argument, the
// library's facts they rely on and their costs are in the block comment of
// filtered_search.cpp.

#include "qualifying_numbers.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Reads the leading digits of an id; anything outside 1..kQuotationCount is 0.
int parseQuotationNumber(const char* text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text, text + std::strlen(text), value);
  if (error != std::errc() || text[0] == '-' || value > kQuotationCount) {
    return 0;
  }
  return value;
}

// Whether some lengths cannot pass, so that a range of lengths is worth
// reading; otherwise a reading of exponent form, or a saturated one, may.
bool lengthWindowIsRange(LengthFilter filter) {
  return filter.direction == LengthDirection::kAtLeast ? filter.threshold > 9
                                                       : filter.threshold < INT32_MAX;
}

// Writes value as a bound, with integer affinity when typedBounds.
void writeBound(char* out, size_t size, bool typedBounds, long long value) {
  if (typedBounds) {
    std::snprintf(out, size, "CAST(%lld AS INTEGER)", value);
  } else {
    std::snprintf(out, size, "%lld", value);
  }
}

// Writes the condition that keeps every length that may read as passing,
// applied to column, into out ("1" when any row may pass). Integers inside
// pass but for saturation; a real may read one more than its whole part, and
// one of exponent form reads as a single digit (filtered_search.cpp gives the
// library's facts); text and blobs compare above every number, so they are
// always kept, as long as nothing converts them or the bound. Without
// typedBounds column must have no affinity (+length), so nothing converts.
// With them the bounds carry numeric affinity, so that a column of text
// affinity compares as a number instead of turning the bound into text
// ('1000' < '159'); an index on a column of text affinity, or of none, then
// cannot serve the range (its order is not the comparison's) and the plan
// shows a scan, which sends the search to the numbers' rows. In a column of
// numeric affinity a stored text is one that does not read as a number, and
// it stays text. The explicit collation keeps a collation that quip lacks
// from stopping the statement.
void writeLengthWindow(char* out, size_t size, const char* column, bool typedBounds,
                       LengthFilter filter) {
  const long long n = filter.threshold;
  char bound[64];
  if (!lengthWindowIsRange(filter)) {
    std::snprintf(out, size, "1");
  } else if (filter.direction == LengthDirection::kAtLeast) {
    writeBound(bound, sizeof bound, typedBounds, n - 1);
    std::snprintf(out, size, "%s COLLATE BINARY > %s", column, bound);
  } else {
    writeBound(bound, sizeof bound, typedBounds, n + 1);
    std::snprintf(out, size, "(%s COLLATE BINARY < %s OR %s COLLATE BINARY >= %s)", column, bound,
                  column, typedBounds ? "CAST(1e14 AS REAL)" : "1e14");
  }
}

// Writes the rows of the length range that may pass as a select of columns:
// one range of the column alone, or for the short filter two ranges joined by
// UNION ALL, since an OR would look each row up in the table again (the first
// of them alone with firstRangeOnly).
void writeLengthRangeSelect(char* out, size_t size, const char* columns, LengthFilter filter,
                            bool firstRangeOnly = false) {
  char window[160];
  if (filter.direction == LengthDirection::kAtLeast || !lengthWindowIsRange(filter)) {
    writeLengthWindow(window, sizeof window, "length", true, filter);
    std::snprintf(out, size, "SELECT %s FROM fortunes WHERE %s", columns, window);
    return;
  }
  char below[64];
  writeBound(below, sizeof below, true, static_cast<long long>(filter.threshold) + 1);
  const int written = std::snprintf(
      out, size, "SELECT %s FROM fortunes WHERE length COLLATE BINARY < %s", columns, below);
  if (!firstRangeOnly && written > 0 && static_cast<size_t>(written) < size) {
    std::snprintf(out + written, size - static_cast<size_t>(written),
                  " UNION ALL SELECT %s FROM fortunes WHERE length COLLATE BINARY >= CAST(1e14 AS "
                  "REAL)",
                  columns);
  }
}

// What one read of candidate rows has found so far.
struct CandidateScan {
  LengthFilter filter;
  QuotationSet* numbers = nullptr;
  int rows = 0;
  int limit = kLengthRangeBudget + 1;  // rows of the length range listed at most
  bool idsOnly = false;                // the length range's ids, each marked
};

// A column's text as the row handler of sqlite3_exec would get it, read as a
// quotation number (0 for none), given the column's type; an integer's text
// reads back as the integer, so it is taken without the text.
int readNumberColumn(sqlite3_stmt* statement, int column, int type) {
  if (type == SQLITE_INTEGER) {
    const sqlite3_int64 id = sqlite3_column_int64(statement, column);
    return id >= 1 && id <= kQuotationCount ? static_cast<int>(id) : 0;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text != nullptr ? parseQuotationNumber(text) : 0;
}

// Lists the candidate rows of source as (id, length), marking each number
// whose length, read as the length statement reads it, passes the filter;
// stepped here rather than through sqlite3_exec, which would turn every
// value into text first. With idsOnly the length range lists its ids alone
// and marks each: its window keeps every length that may pass, the probe then
// reads each one exactly, and a row costs less than with both columns read.
int readCandidates(sqlite3* db, QualifyingSource source, CandidateScan* scan, char** message) {
  scan->numbers->reset();
  scan->rows = 0;
  *message = nullptr;
  if (db == nullptr) {
    return SQLITE_MISUSE;
  }
  sqlite3_stmt* statement = nullptr;
  int status = sqlite3_prepare_v2(
      db, buildCandidateStatement(scan->filter, source, scan->limit, scan->idsOnly).text, -1,
      &statement, nullptr);
  while (status == SQLITE_OK && (status = sqlite3_step(statement)) == SQLITE_ROW) {
    status = SQLITE_OK;
    ++scan->rows;
    const int idType = sqlite3_column_type(statement, 0);
    if (idType == SQLITE_NULL) {
      continue;
    }
    const int number = readNumberColumn(statement, 0, idType);
    if (number == 0) {
      continue;
    }
    if (scan->idsOnly) {
      scan->numbers->set(static_cast<size_t>(number));
      continue;
    }
    int32_t length = 0;
    if (readStoredLength(statement, 1, &length) && lengthPassesFilter(scan->filter, length)) {
      scan->numbers->set(static_cast<size_t>(number));
    }
  }
  if (status == SQLITE_DONE) {
    status = SQLITE_OK;
  } else {
    *message = sqlite3_mprintf("%s", sqlite3_errmsg(db));
  }
  sqlite3_finalize(statement);
  return status;
}

int readPlanLine(void* plan, int columnCount, char** values, char** /*names*/) {
  notePlanLine(static_cast<PlanReading*>(plan), values[columnCount - 1]);
  return 0;
}

int readPlan(sqlite3* db, const char* statement, PlanReading* reading, char** message) {
  char plan[sizeof(CandidateStatementText::text) + 32];
  std::snprintf(plan, sizeof plan, "EXPLAIN QUERY PLAN %s", statement);
  return runQuery(db, plan, readPlanLine, reading, message);
}

int noteARow(void* seen, int /*columnCount*/, char** /*values*/, char** /*names*/) {
  *static_cast<bool*>(seen) = true;
  return 0;
}

int noteATrueRow(void* seen, int /*columnCount*/, char** values, char** /*names*/) {
  *static_cast<bool*>(seen) = values[0] != nullptr && std::strcmp(values[0], "1") == 0;
  return 0;
}

// Collects the integers of a statement's rows, one column each, in order.
struct Integers {
  long long values[3] = {0, 0, 0};
  int count = 0;
  bool null = false;
};

int collectInteger(void* integers, int /*columnCount*/, char** values, char** /*names*/) {
  auto* collected = static_cast<Integers*>(integers);
  if (collected->count < 3) {
    collected->null = collected->null || values[0] == nullptr;
    collected->values[collected->count++] = values[0] != nullptr ? std::atoll(values[0]) : 0;
  }
  return 0;
}

// Whether the index the length range is read through holds an entry for
// every row: the library's own count of the index (count(*) reads the index
// its plan names) at least the span of the rowids, which bounds the rows. An
// index whose schema entry no longer tells which rows it leaves out (a
// partial index with its WHERE removed) fails this; so does a table without
// rowids, or one whose count reads another index: the numbers' rows are then
// read instead.
int lengthIndexIsWhole(sqlite3* db, const char* index, bool* whole, char** message) {
  *whole = false;
  PlanReading counted;
  int status = readPlan(db, "SELECT count(*) FROM fortunes", &counted, message);
  if (status != SQLITE_OK || counted.unknown || counted.scans != 1 ||
      std::strcmp(counted.index, index) != 0) {
    return status;
  }
  Integers found;
  status = runQuery(db,
                    "SELECT count(*) FROM fortunes UNION ALL SELECT max(rowid) FROM fortunes"
                    " UNION ALL SELECT min(rowid) FROM fortunes",
                    collectInteger, &found, message);
  const long long entries = found.values[0];
  const long long highest = found.values[1];
  const long long lowest = found.values[2];
  // The span less one, exact in unsigned arithmetic once highest >= lowest.
  *whole = status == SQLITE_OK && found.count == 3 && !found.null && highest >= lowest &&
           static_cast<unsigned long long>(highest) - static_cast<unsigned long long>(lowest) <
               static_cast<unsigned long long>(entries);
  return status;
}

// Whether the library reads the length range through an index alone: without
// one the range is a scan of the whole table, rows outside the numbers
// included, and the numbers' own rows are the cheaper read.
// The short filter's plan is read for its first range alone: its second is
// the same column against a bound of numeric affinity too, which an index
// serves exactly when it serves the first, and planning the compound costs
// twice as much.
int rangeIsIndexed(sqlite3* db, LengthFilter filter, bool* indexed, char** message,
                   char* index = nullptr, size_t indexSize = 0) {
  PlanReading reading;
  char range[sizeof(CandidateStatementText::text)];
  writeLengthRangeSelect(range, sizeof range, "id", filter, true);
  const int status = readPlan(db, range, &reading, message);
  *indexed = planReadsAnIndexedRange(reading);
  if (*indexed && index != nullptr) {
    std::snprintf(index, indexSize, "%s", reading.index);
  }
  return status;
}

// Whether the length range holds more than limit rows, told without listing
// them: a row that OFFSET skips costs a fraction of a listed one, so a range
// too long to list costs little to turn down. The long
// filter's range runs to the index's end, so no bound is compared on the way.
// The short filter's first range starts at the index's beginning: the walk
// starts there too, from every number up (NULL lies below it, text and blobs
// above every number), and the row past the limit tells whether it still lies
// in the range (a bound compared at each row would cost several times as
// much, and a subquery to compare it would cost much of the walk again to
// compile). No
// ORDER BY, so that no plan can sort the table: with the index the walk is in
// its order, and any other order only makes the answer a guess, which the
// listing's own limit then guards, as it guards the short filter's second
// range.
int rangeHoldsMoreThan(sqlite3* db, LengthFilter filter, int limit, bool* more, char** message) {
  char sql[sizeof(CandidateStatementText::text)];
  *more = false;
  if (filter.direction == LengthDirection::kAtLeast) {
    char range[sizeof(CandidateStatementText::text) - 32];
    writeLengthRangeSelect(range, sizeof range, "1", filter);
    std::snprintf(sql, sizeof sql, "%s LIMIT 1 OFFSET %d", range, limit);
    return runQuery(db, sql, noteARow, more, message);
  }
  char below[64];
  writeBound(below, sizeof below, true, static_cast<long long>(filter.threshold) + 1);
  std::snprintf(sql, sizeof sql,
                "SELECT length COLLATE BINARY < %s FROM fortunes WHERE length COLLATE BINARY >="
                " CAST(-9e999 AS REAL) LIMIT 1 OFFSET %d",
                below, limit);
  return runQuery(db, sql, noteATrueRow, more, message);
}

int readCount(void* count, int /*columnCount*/, char** values, char** /*names*/) {
  *static_cast<long long*>(count) = values[0] != nullptr ? std::atoll(values[0]) : 0;
  return 0;
}

// Whether the rows the id ranges hold are few enough to read: at most one per
// number and the budget besides. Ids that are rowids are integers, one row
// each; other ids may be fractions (1.5) or texts that no number reaches, as
// many as the file holds, and are counted up to the bound.
int idRangesAreBounded(sqlite3* db, LengthFilter filter, bool* bounded, char** message) {
  PlanReading reading;
  int status = readPlan(db, buildCandidateStatement(filter, QualifyingSource::kNumberRows).text,
                        &reading, message);
  if (status != SQLITE_OK || planLoopsByRowidOnly(reading)) {
    *bounded = true;
    return status;
  }
  const int bound = kQuotationCount + kLengthRangeBudget;
  char sql[256];
  std::snprintf(sql, sizeof sql,
                "SELECT count(*) FROM (SELECT 1 FROM fortunes WHERE id >= 1 AND id <= %d"
                " UNION ALL SELECT 1 FROM fortunes WHERE id >= '' LIMIT %d)",
                kQuotationCount, bound + 1);
  long long rows = 0;
  status = runQuery(db, sql, readCount, &rows, message);
  *bounded = rows <= bound;
  return status;
}

// Reads the rows that each number's own equality reaches, whatever else the
// table holds: what it costs does not grow with rows outside the numbers.
int readNumberRows(sqlite3* db, CandidateScan* scan, char** message) {
  bool bounded = false;
  const int status = idRangesAreBounded(db, scan->filter, &bounded, message);
  if (status != SQLITE_OK) {
    return status;
  }
  return readCandidates(db, bounded ? QualifyingSource::kNumberRows : QualifyingSource::kEachNumber,
                        scan, message);
}

}  // namespace

void notePlanLine(PlanReading* reading, const char* detail) {
  if (detail == nullptr) {
    return;
  }
  // Lines that only tell how the statement is put together.
  for (const char* structure : {"COMPOUND QUERY", "LEFT-MOST SUBQUERY", "UNION ALL"}) {
    if (std::strcmp(detail, structure) == 0) {
      return;
    }
  }
  const bool search = std::strncmp(detail, "SEARCH ", 7) == 0;
  const bool scan = std::strncmp(detail, "SCAN ", 5) == 0;
  if (!search && !scan) {
    reading->unknown = true;
    return;
  }
  // The table's name, then how its rows are read.
  const char* rest = std::strchr(detail + (search ? 7 : 5), ' ');
  rest = rest != nullptr ? rest : "";
  const char* index = nullptr;
  for (const char* through : {" USING INDEX ", " USING COVERING INDEX "}) {
    if (std::strncmp(rest, through, std::strlen(through)) == 0) {
      index = rest + std::strlen(through);
    }
  }
  if (index != nullptr) {
    if (reading->index[0] == '\0') {
      const size_t length = std::strcspn(index, " ");
      std::snprintf(reading->index, sizeof reading->index, "%.*s", static_cast<int>(length), index);
    }
  } else if (search && std::strncmp(rest, " USING INTEGER PRIMARY KEY ", 27) == 0) {
    ++reading->rowidLoops;
  } else if (!(search && std::strncmp(rest, " USING PRIMARY KEY ", 19) == 0) &&
             !(scan && *rest == '\0')) {
    reading->unknown = true;
    return;
  }
  ++(search ? reading->searches : reading->scans);
}

bool planReadsAnIndexedRange(const PlanReading& reading) {
  return !reading.unknown && reading.searches > 0 && reading.scans == 0 && reading.index[0] != '\0';
}

bool planLoopsByRowidOnly(const PlanReading& reading) {
  return !reading.unknown && reading.searches > 0 && reading.scans == 0 &&
         reading.rowidLoops == reading.searches;
}

CandidateStatementText buildCandidateStatement(LengthFilter filter, QualifyingSource source,
                                               int rangeLimit, bool idsOnly) {
  CandidateStatementText statement{};
  char window[160];
  if (source == QualifyingSource::kLengthRange) {
    // One range on the column alone, so that an index on length serves it;
    // the limit bounds what rows outside the numbers can cost.
    char range[sizeof statement.text - 32];
    writeLengthRangeSelect(range, sizeof range, idsOnly ? "id" : "id, length", filter);
    std::snprintf(statement.text, sizeof statement.text, "%s LIMIT %d", range, rangeLimit);
  } else if (source == QualifyingSource::kNumberRows) {
    // Found by id; +length keeps the planner off an index on length. An id
    // stored as text compares as text, so every such row is read too.
    writeLengthWindow(window, sizeof window, "+length", false, filter);
    std::snprintf(statement.text, sizeof statement.text,
                  "SELECT id, length FROM fortunes WHERE id >= 1 AND id <= %d AND %s"
                  " UNION ALL SELECT id, length FROM fortunes WHERE id >= '' AND %s",
                  kQuotationCount, window, window);
  } else if (source == QualifyingSource::kEveryRow) {
    // Every row read once, each taken for the one number whose equality can
    // reach it: CAST(id AS INTEGER) + 0 has no affinity, like the statement's
    // literal, so id == it compares as id == that number does ('015' and
    // 5.5 are reached by none). Nothing here can use an index on id.
    writeLengthWindow(window, sizeof window, "+length", false, filter);
    std::snprintf(statement.text, sizeof statement.text,
                  "SELECT CAST(id AS INTEGER), length FROM fortunes WHERE CAST(id AS INTEGER)"
                  " BETWEEN 1 AND %d AND id == CAST(id AS INTEGER) + 0 AND %s",
                  kQuotationCount, window);
  } else {
    // Each number looked up as the length statement looks it up: i + 0 has
    // no affinity, like the statement's literal, so id's affinity applies.
    writeLengthWindow(window, sizeof window, "+length", false, filter);
    std::snprintf(statement.text, sizeof statement.text,
                  "WITH RECURSIVE number(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM number"
                  " WHERE i < %d) SELECT i, length FROM number CROSS JOIN fortunes"
                  " WHERE fortunes.id == i + 0 AND %s",
                  kQuotationCount, window);
  }
  return statement;
}

int queryShortLengthRange(sqlite3* db, LengthFilter filter, QuotationSet* numbers, bool* listed,
                          char** message) {
  *listed = false;
  *message = nullptr;
  if (!lengthWindowIsRange(filter)) {
    return SQLITE_OK;
  }
  bool indexed = false;
  char index[sizeof(PlanReading::index)] = "";
  int status = rangeIsIndexed(db, filter, &indexed, message, index, sizeof index);
  if (status != SQLITE_OK || !indexed) {
    return status;
  }
  bool tooLong = false;
  status = rangeHoldsMoreThan(db, filter, kShortLengthRange, &tooLong, message);
  if (status != SQLITE_OK || tooLong) {
    return status;
  }
  bool whole = false;
  status = lengthIndexIsWhole(db, index, &whole, message);
  if (status != SQLITE_OK || !whole) {
    return status;
  }
  CandidateScan scan{filter, numbers};
  scan.limit = kShortLengthRange + 1;
  scan.idsOnly = true;
  status = readCandidates(db, QualifyingSource::kLengthRange, &scan, message);
  if (status == SQLITE_OK && scan.rows > kShortLengthRange) {
    numbers->reset();
    return status;
  }
  *listed = status == SQLITE_OK;
  return status;
}

int queryQualifyingNumbers(sqlite3* db, LengthFilter filter, QuotationSet* numbers,
                           QualifyingSource* source, char** message) {
  numbers->reset();
  *source = QualifyingSource::kNumberRows;
  bool indexed = false;
  char index[sizeof(PlanReading::index)] = "";
  if (lengthWindowIsRange(filter)) {
    const int status = rangeIsIndexed(db, filter, &indexed, message, index, sizeof index);
    if (status != SQLITE_OK) {
      return status;
    }
  }
  CandidateScan scan{filter, numbers};
  if (indexed) {
    // The range is read first: an index is counted only when what it gives
    // would be used, and counting a long one costs its pages.
    int status = readCandidates(db, QualifyingSource::kLengthRange, &scan, message);
    bool whole = false;
    if (status == SQLITE_OK && scan.rows <= kLengthRangeBudget) {
      status = lengthIndexIsWhole(db, index, &whole, message);
    }
    if (status != SQLITE_OK || whole) {
      *source = QualifyingSource::kLengthRange;
      return status;
    }
  }
  return readNumberRows(db, &scan, message);
}

int queryQualifyingNumbersFromTheirRows(sqlite3* db, LengthFilter filter, QuotationSet* numbers,
                                        char** message) {
  CandidateScan scan{filter, numbers};
  return readNumberRows(db, &scan, message);
}

int queryQualifyingNumbersInOnePass(sqlite3* db, LengthFilter filter, QuotationSet* numbers,
                                    char** message) {
  CandidateScan scan{filter, numbers};
  return readCandidates(db, QualifyingSource::kEveryRow, &scan, message);
}
