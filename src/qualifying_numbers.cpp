// How quip -l and -s find their quotation.
//
// The goal: the pick of the draw-by-draw search, for every database that meets
// the contract and every storage class a length may have. That search draws
// (r mod 15598) + 1, runs the length statement for the number, reads the last
// row's text as atol does (saturated to 32 bits), compares as 32-bit signed and
// takes the first number that passes. The draws are free; the statements are
// not: compiling the length statement costs about 26,000 instructions, a whole
// plain run about 290,000, so a search of 19 draws (the mean for -l on a
// collection 5% of it long) would cost 2.7 plain runs, and one that nothing
// can end never ends.
//
// The mechanisms (the loop is searchCandidates in selection.cpp):
// 1. The probe (quotation_store): the length statement compiled once with the
//    number as its parameter, about 4,300 instructions a draw, the same rows
//    in the same order, read the same way. A number whose probe misses is
//    ruled out; one that passes is confirmed by the statement's own text.
// 2. The candidates start as every number and are narrowed once, to a superset
//    of the numbers that may pass read from the database: a draw outside the
//    set costs nothing, and every number inside is still probed, so a superset
//    keeps the pick; one that lost a passing number would change it.
//    - After kMissesBeforeLookingAtTheRange misses, when an index serves the
//      range of lengths that may pass and it holds at most kShortLengthRange
//      rows (told first by one row past them with OFFSET, about 100
//      instructions a row skipped; then its ids listed, about 950 a row), the
//      range is the set; a longer one is left to the draws unlisted. The
//      short filter's range is told by a walk from the lowest length up.
//    - After kMissesBeforeNarrowing misses whatever the range holds: the range
//      through the index within kLengthRangeBudget rows, else the numbers' rows.
//    - A set read through an index that runs out is read again from the
//      numbers' rows before "no quotation": a damaged index can leave rows
//      out. Every number probed, or the numbers' rows read, is proof.
// 3. The window (writeLengthWindow) keeps every length that may read as
//    passing, and the exact reading (parseStoredLength) then drops the rest.
// 4. The numbers' rows are read through ranges of id when the ids are rowids,
//    or when the ranges hold at most one row per number and the budget
//    besides; else each number through its own equality (id == i + 0), so
//    that rows no number reaches (ids 1.5, 'abc') cost nothing past the bound.
//
// The library's facts each constant and condition depends on:
// - A real is written with 15 significant digits, in exponent form below 1e-4
//   and from 1e15 on (1.0e+20 reads as 1): the window's 1e14, the one-more
//   margin of reals, and lengthWindowIsRange's 9.
// - Text and blobs sort above every number; a bare literal takes the
//   column's affinity, a CAST bound carries its own, and an index serves a
//   comparison only when its affinity agrees with the comparison's: the typed
//   bounds, which send a text-affinity length to the numbers' rows.
// - A plan's loops read "SEARCH" or "SCAN", and a rowid loop "USING INTEGER
//   PRIMARY KEY": rangeIsIndexed and idRangesAreBounded.
// - A listed row costs about 1,430 instructions through sqlite3_exec and
//   1,500 stepped here with both columns' types read (950 for the id
//   alone), a row of an open-ended range skipped by OFFSET about 100 (the
//   result columns are not computed), a probe 4,300 inside the search's one
//   read transaction (6,100 outside one, where each statement begins and
//   ends its own), a row of the numbers' ranges about 550, a lookup per
//   number about 3,000: kShortLengthRange, the two miss counts and
//   kLengthRangeBudget. An OR of two ranges looks each row up in the table
//   again (3,000 a row), so the short filter's two ranges are joined by
//   UNION ALL.
//
// The tests that pin them: FilteredSearch.PicksWhatTheDrawByDrawSearchPicks-
// ForEveryStoredLength (an oracle of its own against 30-odd hostile layouts),
// QualifyingNumbers.* and CandidateStatement.* (bounds, plans, the outside
// rows' cost), SelectionTest.* (duplicates, the no-match end, a damaged
// index, the read transaction's end),
// StoreTest.TheProbeReadsEachNumberAsTheLengthStatementDoes and
// BrokenDatabase.ADamagedIndexOnLengthHidesNoQuotation; make bench the costs.
//
// Alternatives measured and rejected, in instructions on the bundled
// collection (plain run 290,000; -l lists 822 rows, -s -n 60 872):
// - Six length statements, then the whole range listed (the design before
//   this one): -l 1,916,000 (6.5x), -s -n 60 2,723,000 (9.3x).
// - The range listed first, always: through sqlite3_exec 1,430 a row,
//   sqlite3_step 740 for the id alone, one group_concat 760: for 822 rows
//   (-l on the collection of the time) 3.3 plain runs at best.
// - The drawn numbers in batches, one IN list a statement: 5,300 a number,
//   no cheaper than a probe.
// - The short range listed with both columns read and a limit of 200 (the
//   design before this one): on the collection of 2,216 rows of -l, half the
//   seconds listed 201 rows for nothing (-l worst 989,000 for the search
//   alone, now 418,000); -s -n 60's 272 rows were left to the draws (worst
//   2,300,000, now 700,000). The short filter's two ranges counted with
//   OFFSET first: a skipped row there costs 380 (a bound compared each).
// - The short range listed without telling its size first, its limit alone
//   guarding it (the design before this one): when the collection gained
//   short sayings, -s -n 60's 744 rows cost 401 listed for nothing in three
//   seconds of four (worst 3.44 plain runs; the walk up turns them down for
//   about 90,000, and with the read transaction the worst of make bench's
//   ten seconds was 2.65), while a range short enough to list now costs
//   that walk more.
// - Each number looked up through a join with a counter: 47,000,000 for the
//   whole set, kept only for ids past the bound.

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

// Writes the rows of the length range that may pass as a select of columns:
// one range of the column alone, or for the short filter two ranges joined by
// UNION ALL, since an OR would look each row up in the table again (the first
// of them alone with firstRangeOnly).
void writeLengthRangeSelect(char* out, size_t size, const char* columns, bool longOnly,
                            int32_t threshold, bool firstRangeOnly = false) {
  char window[160];
  if (longOnly || !lengthWindowIsRange(longOnly, threshold)) {
    writeLengthWindow(window, sizeof window, "length", true, longOnly, threshold);
    std::snprintf(out, size, "SELECT %s FROM fortunes WHERE %s", columns, window);
    return;
  }
  char below[64];
  writeBound(below, sizeof below, true, static_cast<long long>(threshold) + 1);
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
  bool longOnly = false;
  int32_t threshold = 0;
  QuotationSet* numbers = nullptr;
  int rows = 0;
  int limit = kLengthRangeBudget + 1;  // rows of the length range listed at most
  bool idsOnly = false;                // the length range's ids, each marked
};

// A column's text as the row handler of sqlite3_exec would get it, read as a
// quotation number (0 for none) or as a length, given the column's type; an
// integer's text reads back as the integer, so it is taken without the text.
int readNumberColumn(sqlite3_stmt* statement, int column, int type) {
  if (type == SQLITE_INTEGER) {
    const sqlite3_int64 id = sqlite3_column_int64(statement, column);
    return id >= 1 && id <= kQuotationCount ? static_cast<int>(id) : 0;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text != nullptr ? parseQuotationNumber(text) : 0;
}

int32_t readLengthColumnValue(sqlite3_stmt* statement, int column, int type) {
  if (type == SQLITE_INTEGER) {
    const sqlite3_int64 value = sqlite3_column_int64(statement, column);
    return value > INT32_MAX   ? INT32_MAX
           : value < INT32_MIN ? INT32_MIN
                               : static_cast<int32_t>(value);
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return parseStoredLength(text != nullptr ? text : "");
}

// Lists the candidate rows of source as (id, length), marking each number
// whose length, read as the length statement reads it, passes the filter;
// stepped here rather than through sqlite3_exec, which would turn every
// value into text first. With idsOnly the length range lists its ids alone
// and marks each: its window keeps every length that may pass, the probe then
// reads each one exactly, and a row costs about 950 instructions, not 1,500.
int readCandidates(sqlite3* db, QualifyingSource source, CandidateScan* scan, char** message) {
  scan->numbers->reset();
  scan->rows = 0;
  *message = nullptr;
  if (db == nullptr) {
    return SQLITE_MISUSE;
  }
  sqlite3_stmt* statement = nullptr;
  int status = sqlite3_prepare_v2(
      db,
      buildCandidateStatement(scan->longOnly, scan->threshold, source, scan->limit, scan->idsOnly)
          .text,
      -1, &statement, nullptr);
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
    const int lengthType = sqlite3_column_type(statement, 1);
    if (lengthType != SQLITE_NULL &&
        lengthPassesFilter(scan->longOnly, scan->threshold,
                           readLengthColumnValue(statement, 1, lengthType))) {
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
int rangeIsIndexed(sqlite3* db, bool longOnly, int32_t threshold, bool* indexed, char** message,
                   char* index = nullptr, size_t indexSize = 0) {
  PlanReading reading;
  char range[sizeof(CandidateStatementText::text)];
  writeLengthRangeSelect(range, sizeof range, "id", longOnly, threshold, true);
  const int status = readPlan(db, range, &reading, message);
  *indexed = planReadsAnIndexedRange(reading);
  if (*indexed && index != nullptr) {
    std::snprintf(index, indexSize, "%s", reading.index);
  }
  return status;
}

// Whether the length range holds more than limit rows, told without listing
// them: a row that OFFSET skips costs about 100 instructions, a listed one
// about 950, so a range too long to list costs little to turn down. The long
// filter's range runs to the index's end, so no bound is compared on the way.
// The short filter's first range starts at the index's beginning: the walk
// starts there too, from every number up (NULL lies below it, text and blobs
// above every number), and the row past the limit tells whether it still lies
// in the range (a bound compared at each row would cost four times as much,
// and a subquery to compare it costs half the walk again to compile). No
// ORDER BY, so that no plan can sort the table: with the index the walk is in
// its order, and any other order only makes the answer a guess, which the
// listing's own limit then guards, as it guards the short filter's second
// range.
int rangeHoldsMoreThan(sqlite3* db, bool longOnly, int32_t threshold, int limit, bool* more,
                       char** message) {
  char sql[sizeof(CandidateStatementText::text)];
  *more = false;
  if (longOnly) {
    char range[sizeof(CandidateStatementText::text) - 32];
    writeLengthRangeSelect(range, sizeof range, "1", longOnly, threshold);
    std::snprintf(sql, sizeof sql, "%s LIMIT 1 OFFSET %d", range, limit);
    return runQuery(db, sql, noteARow, more, message);
  }
  char below[64];
  writeBound(below, sizeof below, true, static_cast<long long>(threshold) + 1);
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
int idRangesAreBounded(sqlite3* db, bool longOnly, int32_t threshold, bool* bounded,
                       char** message) {
  PlanReading reading;
  int status =
      readPlan(db, buildCandidateStatement(longOnly, threshold, QualifyingSource::kNumberRows).text,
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
  const int status = idRangesAreBounded(db, scan->longOnly, scan->threshold, &bounded, message);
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

CandidateStatementText buildCandidateStatement(bool longOnly, int32_t threshold,
                                               QualifyingSource source, int rangeLimit,
                                               bool idsOnly) {
  CandidateStatementText statement{};
  char window[160];
  if (source == QualifyingSource::kLengthRange) {
    // One range on the column alone, so that an index on length serves it;
    // the limit bounds what rows outside the numbers can cost.
    char range[sizeof statement.text - 32];
    writeLengthRangeSelect(range, sizeof range, idsOnly ? "id" : "id, length", longOnly, threshold);
    std::snprintf(statement.text, sizeof statement.text, "%s LIMIT %d", range, rangeLimit);
  } else if (source == QualifyingSource::kNumberRows) {
    // Found by id; +length keeps the planner off an index on length. An id
    // stored as text compares as text, so every such row is read too.
    writeLengthWindow(window, sizeof window, "+length", false, longOnly, threshold);
    std::snprintf(statement.text, sizeof statement.text,
                  "SELECT id, length FROM fortunes WHERE id >= 1 AND id <= %d AND %s"
                  " UNION ALL SELECT id, length FROM fortunes WHERE id >= '' AND %s",
                  kQuotationCount, window, window);
  } else if (source == QualifyingSource::kEveryRow) {
    // Every row read once, each taken for the one number whose equality can
    // reach it: CAST(id AS INTEGER) + 0 has no affinity, like the statement's
    // literal, so id == it compares as id == that number does ('015' and
    // 5.5 are reached by none). Nothing here can use an index on id.
    writeLengthWindow(window, sizeof window, "+length", false, longOnly, threshold);
    std::snprintf(statement.text, sizeof statement.text,
                  "SELECT CAST(id AS INTEGER), length FROM fortunes WHERE CAST(id AS INTEGER)"
                  " BETWEEN 1 AND %d AND id == CAST(id AS INTEGER) + 0 AND %s",
                  kQuotationCount, window);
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

int queryShortLengthRange(sqlite3* db, bool longOnly, int32_t threshold, QuotationSet* numbers,
                          bool* listed, char** message) {
  *listed = false;
  *message = nullptr;
  if (!lengthWindowIsRange(longOnly, threshold)) {
    return SQLITE_OK;
  }
  bool indexed = false;
  char index[sizeof(PlanReading::index)] = "";
  int status = rangeIsIndexed(db, longOnly, threshold, &indexed, message, index, sizeof index);
  if (status != SQLITE_OK || !indexed) {
    return status;
  }
  bool tooLong = false;
  status = rangeHoldsMoreThan(db, longOnly, threshold, kShortLengthRange, &tooLong, message);
  if (status != SQLITE_OK || tooLong) {
    return status;
  }
  bool whole = false;
  status = lengthIndexIsWhole(db, index, &whole, message);
  if (status != SQLITE_OK || !whole) {
    return status;
  }
  CandidateScan scan;
  scan.longOnly = longOnly;
  scan.threshold = threshold;
  scan.numbers = numbers;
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

int queryQualifyingNumbers(sqlite3* db, bool longOnly, int32_t threshold, QuotationSet* numbers,
                           QualifyingSource* source, char** message) {
  numbers->reset();
  *source = QualifyingSource::kNumberRows;
  bool indexed = false;
  char index[sizeof(PlanReading::index)] = "";
  if (lengthWindowIsRange(longOnly, threshold)) {
    const int status =
        rangeIsIndexed(db, longOnly, threshold, &indexed, message, index, sizeof index);
    if (status != SQLITE_OK) {
      return status;
    }
  }
  CandidateScan scan;
  scan.longOnly = longOnly;
  scan.threshold = threshold;
  scan.numbers = numbers;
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

int queryQualifyingNumbersFromTheirRows(sqlite3* db, bool longOnly, int32_t threshold,
                                        QuotationSet* numbers, char** message) {
  CandidateScan scan;
  scan.longOnly = longOnly;
  scan.threshold = threshold;
  scan.numbers = numbers;
  return readNumberRows(db, &scan, message);
}

int queryQualifyingNumbersInOnePass(sqlite3* db, bool longOnly, int32_t threshold,
                                    QuotationSet* numbers, char** message) {
  CandidateScan scan;
  scan.longOnly = longOnly;
  scan.threshold = threshold;
  scan.numbers = numbers;
  return readCandidates(db, QualifyingSource::kEveryRow, &scan, message);
}
