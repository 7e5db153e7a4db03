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
bool lengthWindowIsRange(bool longOnly, int32_t threshold) {
  return longOnly ? threshold > 9 : threshold < INT32_MAX;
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
// applied to column, into out ("1" when any row may pass). The integers inside pass but for
// saturation. The library writes a real with 15 or more significant digits, in exponent form below
// 1e-4 and from 1e15 on (1.0e+20 reads as 1), so a real may read one more than its whole part
// (159.99999999999997 is written 160.0), and a real of exponent form reads from -9 to 9. Text and
// blobs compare above every number, so they are always kept, as long as nothing converts them or
// the bound. Without typedBounds column must have no affinity (+length), so nothing converts. With
// them the bounds carry numeric affinity, so that a column of text affinity compares as a number
// instead of turning the bound into text ('1000' < '159'); an index on a column of text affinity,
// or of none, then cannot serve the range (its order is not the comparison's) and the plan shows a
// scan, which sends the search to the numbers' rows. In a column of numeric affinity a stored text
// is one that does not read as a number, and it stays text. The explicit collation keeps a
// collation that quip lacks from stopping the statement.
void writeLengthWindow(char* out, size_t size, const char* column, bool typedBounds, bool longOnly,
                       int32_t threshold) {
  const long long n = threshold;
  char bound[64];
  if (!lengthWindowIsRange(longOnly, threshold)) {
    std::snprintf(out, size, "1");
  } else if (longOnly) {
    writeBound(bound, sizeof bound, typedBounds, n - 1);
    std::snprintf(out, size, "%s COLLATE BINARY > %s", column, bound);
  } else {
    writeBound(bound, sizeof bound, typedBounds, n + 1);
    std::snprintf(out, size, "(%s COLLATE BINARY < %s OR %s COLLATE BINARY >= %s)", column, bound,
                  column, typedBounds ? "CAST(1e14 AS REAL)" : "1e14");
  }
}

// What one read of candidate rows has found so far.
struct CandidateScan {
  bool longOnly = false;
  int32_t threshold = 0;
  QuotationSet* numbers = nullptr;
  int rows = 0;
};

// Row callback over (id, length): marks the number when the length, read from
// the same text that the length statement's row handler gets and in the same
// way, passes the filter.
int readCandidate(void* scan, int /*columnCount*/, char** values, char** /*names*/) {
  auto* found = static_cast<CandidateScan*>(scan);
  ++found->rows;
  if (values[0] == nullptr || values[1] == nullptr) {
    return 0;
  }
  const int number = parseQuotationNumber(values[0]);
  if (number > 0 &&
      lengthPassesFilter(found->longOnly, found->threshold, parseStoredLength(values[1]))) {
    found->numbers->set(static_cast<size_t>(number));
  }
  return 0;
}

int readCandidates(sqlite3* db, QualifyingSource source, CandidateScan* scan, char** message) {
  scan->numbers->reset();
  scan->rows = 0;
  return runQuery(db, buildCandidateRows(scan->longOnly, scan->threshold, source).text,
                  readCandidate, scan, message);
}

// What a query plan says of the loops it runs.
struct PlanReading {
  bool searches = false;
  bool scans = false;
  bool everyLoopByRowid = true;  // each loop looks rows up by INTEGER PRIMARY KEY
};

int readPlanLine(void* plan, int columnCount, char** values, char** /*names*/) {
  const char* detail = values[columnCount - 1];
  if (detail != nullptr) {
    auto* reading = static_cast<PlanReading*>(plan);
    const bool search = std::strncmp(detail, "SEARCH", 6) == 0;
    const bool scan = std::strncmp(detail, "SCAN", 4) == 0;
    reading->searches = reading->searches || search;
    reading->scans = reading->scans || scan;
    if ((search || scan) && std::strstr(detail, "USING INTEGER PRIMARY KEY") == nullptr) {
      reading->everyLoopByRowid = false;
    }
  }
  return 0;
}

int readPlan(sqlite3* db, const char* statement, PlanReading* reading, char** message) {
  char plan[sizeof(CandidateRows::text) + 32];
  std::snprintf(plan, sizeof plan, "EXPLAIN QUERY PLAN %s", statement);
  return runQuery(db, plan, readPlanLine, reading, message);
}

// Whether the library reads the length range through an index alone: without
// one the range is a scan of the whole table, rows outside the numbers
// included, and the numbers' own rows are the cheaper read.
int rangeIsIndexed(sqlite3* db, bool longOnly, int32_t threshold, bool* indexed, char** message) {
  PlanReading reading;
  const int status =
      readPlan(db, buildCandidateRows(longOnly, threshold, QualifyingSource::kLengthRange).text,
               &reading, message);
  *indexed = reading.searches && !reading.scans;
  return status;
}

int readCount(void* count, int /*columnCount*/, char** values, char** /*names*/) {
  *static_cast<long long*>(count) = values[0] != nullptr ? std::atoll(values[0]) : 0;
  return 0;
}

// Whether the rows the id ranges hold are few enough to read: at most one per
// number and the budget besides. Ids that are rowids are integers, one row
// each; other ids may be fractions (1.5) or texts that no number reaches, as
// many as the file holds, and are counted up to the bound.
int idRangesAreBounded(sqlite3* db, bool longOnly, int32_t threshold, bool* bounded,
                       char** message) {
  PlanReading reading;
  int status =
      readPlan(db, buildCandidateRows(longOnly, threshold, QualifyingSource::kNumberRows).text,
               &reading, message);
  if (status != SQLITE_OK || reading.everyLoopByRowid) {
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
  const int status = idRangesAreBounded(db, scan->longOnly, scan->threshold, &bounded, message);
  if (status != SQLITE_OK) {
    return status;
  }
  return readCandidates(db, bounded ? QualifyingSource::kNumberRows : QualifyingSource::kEachNumber,
                        scan, message);
}

}  // namespace

CandidateRows buildCandidateRows(bool longOnly, int32_t threshold, QualifyingSource source) {
  CandidateRows statement{};
  char window[160];
  if (source == QualifyingSource::kLengthRange) {
    // One range on the column alone, so that an index on length serves it;
    // the limit bounds what rows outside the numbers can cost.
    writeLengthWindow(window, sizeof window, "length", true, longOnly, threshold);
    std::snprintf(statement.text, sizeof statement.text,
                  "SELECT id, length FROM fortunes WHERE %s LIMIT %d", window,
                  kLengthRangeBudget + 1);
  } else if (source == QualifyingSource::kNumberRows) {
    // Found by id; +length keeps the planner off an index on length. An id
    // stored as text compares as text, so every such row is read too.
    writeLengthWindow(window, sizeof window, "+length", false, longOnly, threshold);
    std::snprintf(statement.text, sizeof statement.text,
                  "SELECT id, length FROM fortunes WHERE id >= 1 AND id <= %d AND %s"
                  " UNION ALL SELECT id, length FROM fortunes WHERE id >= '' AND %s",
                  kQuotationCount, window, window);
  } else {
    // Each number looked up as the length statement looks it up: i + 0 has
    // no affinity, like the statement's literal, so id's affinity applies.
    writeLengthWindow(window, sizeof window, "+length", false, longOnly, threshold);
    std::snprintf(statement.text, sizeof statement.text,
                  "WITH RECURSIVE number(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM number"
                  " WHERE i < %d) SELECT i, length FROM number CROSS JOIN fortunes"
                  " WHERE fortunes.id == i + 0 AND %s",
                  kQuotationCount, window);
  }
  return statement;
}

int queryQualifyingNumbers(sqlite3* db, bool longOnly, int32_t threshold, QuotationSet* numbers,
                           QualifyingSource* source, char** message) {
  numbers->reset();
  *source = QualifyingSource::kNumberRows;
  bool indexed = false;
  if (lengthWindowIsRange(longOnly, threshold)) {
    const int status = rangeIsIndexed(db, longOnly, threshold, &indexed, message);
    if (status != SQLITE_OK) {
      return status;
    }
  }
  CandidateScan scan;
  scan.longOnly = longOnly;
  scan.threshold = threshold;
  scan.numbers = numbers;
  if (indexed) {
    const int status = readCandidates(db, QualifyingSource::kLengthRange, &scan, message);
    if (status != SQLITE_OK || scan.rows <= kLengthRangeBudget) {
      *source = QualifyingSource::kLengthRange;
      return status;
    }
  }
  return readNumberRows(db, &scan, message);
}

int queryQualifyingNumbersFromTheirRows(sqlite3* db, bool longOnly, int32_t threshold,
                                        QuotationSet* numbers, char** message) {
  CandidateScan scan;
  scan.longOnly = longOnly;
  scan.threshold = threshold;
  scan.numbers = numbers;
  return readNumberRows(db, &scan, message);
}
