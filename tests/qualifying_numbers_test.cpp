/*
 * Tests how the numbers of the quotations whose length passes a filter are read from a SQLite
 * database, both for correctness and for cost. It checks queryQualifyingNumbers against hand-built
 * rows, the plans of the two statements buildCandidateStatement makes, the fallback from the
 * length range to reading the numbers' own rows, the short-range listing, the one-pass read
 * against asking number by number, and the plan-line reader. Each test builds its own database
 * with createFortunes in a TempDir, opens it with openQuotationStoreAt and closes it with
 * closeQuotationStore. The source is passed in as kLengthRange and may come back as kNumberRows.
 * Cost is counted through sqlite3_trace_v2 and sqlite3_progress_handler callbacks.
 */
#include "qualifying_numbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Both bounds are inclusive, as the first test's cases show: atLeast(60) keeps a row of length 60.
LengthFilter atLeast(int32_t threshold) { return {LengthDirection::kAtLeast, threshold}; }
LengthFilter atMost(int32_t threshold) { return {LengthDirection::kAtMost, threshold}; }

// Walks bits 1 through kQuotationCount in ascending order, so the expected vectors must be sorted;
// bit 0 is never looked at.
std::vector<int> members(const QuotationSet& numbers) {
  std::vector<int> found;
  for (int n = 1; n <= kQuotationCount; ++n) {
    if (numbers.test(static_cast<size_t>(n))) {
      found.push_back(n);
    }
  }
  return found;
}

// Counts the statements a connection starts, or with SQLITE_TRACE_ROW the
// rows its statements give.
void countTraced(sqlite3* db, int* count, unsigned events = SQLITE_TRACE_STMT) {
  // Only events in the mask reach the callback, and each one adds one through the context pointer,
  // whatever the event carries.
  sqlite3_trace_v2(
      db, events,
      [](unsigned, void* counter, void*, void*) {
        ++*static_cast<int*>(counter);
        return 0;
      },
      count);
}

// Worked through the rows: the all-NULL row 4 is never named. Number 3 passes atLeast(60) through
// Twin B's 60. Number 9 passes through its row of 30 despite the NULL twin. 99999999999 is at
// least INT32_MAX and -99999999999 at most INT32_MIN, so 7 and 8 stand alone at those extremes.
TEST(QualifyingNumbers, FollowTheInclusiveBoundsAsTheLengthStatementReads) {
  TempDir dir;
  const std::string path = dir.file("fortunes.db");
  createFortunes(
      path,
      {"(1, 'One line.', 9)", "(2, 'Three', 18)", "(3, 'Twin A', 6)", "(3, 'Twin B', 60)",
       "(4, NULL, NULL)", "(5, 'Real', 120.5)", "(6, 'Letter', 'x12')", "(7, 'Huge', 99999999999)",
       "(8, 'Tiny', -99999999999)", "(9, 'Half null', 30)", "(9, 'Half null', NULL)"});
  const struct {
    LengthFilter filter;
    std::vector<int> numbers;
  } cases[] = {
      // "x12" stays text and reads as 0; 120.5 reads as 120.
      {atLeast(60), {3, 5, 7}},
      {atLeast(121), {7}},
      {atLeast(0), {1, 2, 3, 5, 6, 7, 9}},
      {atLeast(61), {5, 7}},
      {atMost(9), {1, 3, 6, 8}},
      {atMost(120), {1, 2, 3, 5, 6, 8, 9}},
      {atLeast(INT32_MAX), {7}},
      {atMost(INT32_MIN), {8}},
      {atMost(INT32_MAX), {1, 2, 3, 5, 6, 7, 8, 9}},
  };
  // The same cases are run without an index and then with one, which is created before the
  // connection opens, so every read path must give the same sets.
  for (bool index : {false, true}) {
    if (index) {
      runSql(path, "CREATE INDEX fortunes_length ON fortunes (length)");
    }
    // The connection is kept for all cases of one pass, so each query must not depend on an
    // earlier one.
    sqlite3* db = openQuotationStoreAt(path.c_str());
    for (const auto& c : cases) {
      SCOPED_TRACE(buildCandidateStatement(c.filter, QualifyingSource::kLengthRange).text);
      QuotationSet numbers;
      // A stale member must be cleared by the query, not left beside the answer.
      numbers.set(15000);  // whatever the set held before goes
      char* message = nullptr;
      QualifyingSource source = QualifyingSource::kLengthRange;
      ASSERT_EQ(queryQualifyingNumbers(db, c.filter, &numbers, &source, &message), SQLITE_OK);
      EXPECT_EQ(members(numbers), c.numbers);
    }
    closeQuotationStore(db);
  }
}

// Keeps only the last column of each plan row, its detail text, one per line; freeing a null
// message is harmless in SQLite.
std::string queryPlan(sqlite3* db, const char* statement) {
  const std::string sql = std::string("EXPLAIN QUERY PLAN ") + statement;
  std::string plan;
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(
                db, sql.c_str(),
                [](void* out, int count, char** values, char**) {
                  *static_cast<std::string*>(out) += std::string(values[count - 1]) + "\n";
                  return 0;
                },
                &plan, &message),
            SQLITE_OK)
      << (message != nullptr ? message : "");
  sqlite3_free(message);
  return plan;
}

// One row of length 1 with an index on length. Of the filters tried, everyRow holds only for
// atLeast(0) and atMost(INT32_MAX), which every length passes. Only there may the range statement
// leave the index unused, and the equality checks it in both directions. The statement by number
// must use neither the length index nor a full scan.
TEST(CandidateStatement, TheLengthRangeByIndexAndTheNumbersById) {
  TempDir dir;
  const std::string path = dir.file("fortunes.db");
  createFortunes(path, {"(1, 'a', 1)"}, /*indexOnLength=*/true);
  sqlite3* db = openQuotationStoreAt(path.c_str());
  for (bool longOnly : {true, false}) {
    for (int32_t threshold : {0, 160, INT32_MAX}) {
      SCOPED_TRACE(std::to_string(longOnly) + " " + std::to_string(threshold));
      const LengthFilter filter = longOnly ? atLeast(threshold) : atMost(threshold);
      const std::string range =
          queryPlan(db, buildCandidateStatement(filter, QualifyingSource::kLengthRange).text);
      // With thresholds 0, 160 and INT32_MAX, the bound 9 only separates 0 from 160.
      const bool everyRow = (longOnly && threshold <= 9) || (!longOnly && threshold == INT32_MAX);
      EXPECT_EQ(range.find("INDEX fortunes_length") != std::string::npos, !everyRow) << range;
      const std::string byNumber =
          queryPlan(db, buildCandidateStatement(filter, QualifyingSource::kNumberRows).text);
      EXPECT_EQ(byNumber.find("fortunes_length"), std::string::npos) << byNumber;
      EXPECT_EQ(byNumber.find("SCAN fortunes"), std::string::npos) << byNumber;
    }
  }
  closeQuotationStore(db);
}

TEST(QualifyingNumbers, RowsOutsideTheNumbersCostAtMostTheRangesBudget) {
  // Past the budget the numbers' own rows are read instead; with no index on
  // length they are read at once. Rows outside the numbers never name one.
  TempDir dir;
  // Rows 3 and 4 hold the numbers; only 3 passes atLeast(400).
  std::vector<std::string> rows = {"(3, 'a', 500)", "(4, 'b', 5)"};
  // The <= gives kLengthRangeBudget + 1 outside rows of length 900, one more than the budget, all
  // inside the range.
  for (int i = 0; i <= kLengthRangeBudget; ++i) {
    rows.push_back("(" + std::to_string(100000 + i) + ", 'outside', 900)");
  }
  const struct {
    bool index;
    // Each read and the count of the id ranges (plans are not traced); an
    // index whose range is over the budget is not counted.
    int statements;
  } cases[] = {{true, 3}, {false, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index ? "index on length" : "no index");
    const std::string path = dir.file(c.index ? "i.db" : "n.db");
    createFortunes(path, rows, c.index);
    sqlite3* db = openQuotationStoreAt(path.c_str());
    int statements = 0;
    countTraced(db, &statements);
    QuotationSet numbers;
    char* message = nullptr;
    QualifyingSource source = QualifyingSource::kLengthRange;
    // The range is over the budget, so the source must come back as kNumberRows with only number 3
    // found.
    ASSERT_EQ(queryQualifyingNumbers(db, atLeast(400), &numbers, &source, &message), SQLITE_OK);
    EXPECT_EQ(source, QualifyingSource::kNumberRows);
    EXPECT_EQ(members(numbers), std::vector<int>{3});
    EXPECT_EQ(statements, c.statements);
    closeQuotationStore(db);
  }
}

// Each pass adds 2 × scale × kLengthRangeBudget rows outside the numbers, each of length 5, so
// they would pass atMost(100) if taken. The step count must grow by under a fifth while these rows
// grow tenfold.
TEST(QualifyingNumbers, FractionsAndTextsOutsideTheNumbersCostNoMoreAsTheyGrow) {
  // Ids such as 1.5 lie inside the range of the numbers and texts beside it,
  // yet no number's equality reaches them: past the budget their count must
  // not show in the cost, counted in the library's steps.
  TempDir dir;
  const struct {
    const char* table;
    const char* name;
  } layouts[] = {
      {"fortunes (id, fortune, length)", "ids without affinity"},
      {"fortunes (id NUMERIC, fortune TEXT, length INTEGER)", "numeric ids"},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    long long steps[2] = {0, 0};
    for (int scale : {2, 20}) {
      std::vector<std::string> rows =
          numberedRows([](int id) { return std::string("'q', ") + (id == 4242 ? "5" : "300"); });
      for (int i = 0; i < scale * kLengthRangeBudget; ++i) {
        // The fractions cycle through the numbers, so every number has a neighbour n.5 of length 5
        // beside it.
        const int id = i % kQuotationCount + 1;
        rows.push_back("(" + std::to_string(id) + ".5, 'fraction', 5)");
        rows.push_back("('t" + std::to_string(i) + "', 'text', 5)");
      }
      const std::string path = dir.file(std::string(layout.name) + std::to_string(scale) + ".db");
      createFortunes(path, rows, false, layout.table);
      sqlite3* db = openQuotationStoreAt(path.c_str());
      long long* count = &steps[scale == 2 ? 0 : 1];
      // The handler fires every 100 virtual machine steps, so the counts are in hundreds of steps.
      sqlite3_progress_handler(
          db, 100,
          [](void* counter) {
            ++*static_cast<long long*>(counter);
            return 0;
          },
          count);
      QuotationSet numbers;
      char* message = nullptr;
      QualifyingSource source = QualifyingSource::kLengthRange;
      ASSERT_EQ(queryQualifyingNumbers(db, atMost(100), &numbers, &source, &message), SQLITE_OK);
      EXPECT_EQ(members(numbers), std::vector<int>{4242});
      closeQuotationStore(db);
    }
    // For example, 1000 at scale 2 allows at most 1199 at scale 20.
    EXPECT_LT(steps[1], steps[0] + steps[0] / 5) << steps[0] << " steps, then " << steps[1];
  }
}

TEST(QualifyingNumbers, AShortRangeIsListedOnlyWhenItIsWhole) {
  // The range is listed when it holds at most kShortLengthRange rows, told
  // without listing a longer one (a few rows of plans and the one row past
  // the limit, where listing it took 401); whatever the walk that tells it
  // meets (NULL, texts above the numbers, a descending index), a listed set
  // holds every number that may pass.
  const int limit = kShortLengthRange;
  // rows(10, 20, 600, "90") gives ids 1–10 length 20 and ids 11–610 length 90; the filters below
  // are atMost(60) for short cases and atLeast(160) for long ones.
  const auto rows = [](int passing, int passingValue, int above, const char* aboveValue) {
    std::vector<std::string> made;
    for (int id = 1; id <= passing + above; ++id) {
      made.push_back("(" + std::to_string(id) + ", 'q', " +
                     (id <= passing ? std::to_string(passingValue) : aboveValue) + ")");
    }
    return made;
  };
  const struct {
    const char* name;
    bool longOnly;
    std::vector<std::string> rows;
    const char* index;
    bool listed;
    int rowsAtMost;  // that the library returns, when the range is turned down by its size
  } cases[] = {
      {"short, at the limit", false, rows(limit, 20, 600, "90"), "(length)", true, -1},
      {"short, one past it", false, rows(limit + 1, 20, 600, "90"), "(length)", false, 5},
      {"short, below NULLs", false, rows(limit, 20, 600, "NULL"), "(length)", true, -1},
      // Texts read as 0 and pass: they lie past the numbers, in the second range.
      {"short, texts beside", false, rows(10, 20, limit, "'abc'"), "(length)", false, -1},
      {"short, descending index", false, rows(300, 20, 600, "90"), "(length DESC)", true, -1},
      {"short, no index", false, rows(10, 20, 600, "90"), nullptr, false, 5},
      {"long, at the limit", true, rows(limit, 900, 600, "90"), "(length)", true, -1},
      {"long, one past it", true, rows(limit + 1, 900, 600, "90"), "(length)", false, 5},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(std::string(c.name) + ".db");
    createFortunes(path, c.rows);
    if (c.index != nullptr) {
      runSql(path, std::string("CREATE INDEX fortunes_length ON fortunes ") + c.index);
    }
    const LengthFilter filter = c.longOnly ? atLeast(160) : atMost(60);
    sqlite3* db = openQuotationStoreAt(path.c_str());
    int rowsRead = 0;
    countTraced(db, &rowsRead, SQLITE_TRACE_ROW);
    QuotationSet numbers;
    // Starts opposite to the expected value, so the call must set listed either way.
    bool listed = !c.listed;
    char* message = nullptr;
    ASSERT_EQ(queryShortLengthRange(db, filter, &numbers, &listed, &message), SQLITE_OK);
    EXPECT_EQ(listed, c.listed);
    // A rowsAtMost of -1 means the rows read are not checked.
    if (c.rowsAtMost >= 0) {
      EXPECT_LE(rowsRead, c.rowsAtMost);
    }
    // Tracing stops here, so only the short-range call was counted.
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
    QuotationSet mayPass;
    QualifyingSource source = QualifyingSource::kLengthRange;
    ASSERT_EQ(queryQualifyingNumbers(db, filter, &mayPass, &source, &message), SQLITE_OK);
    if (listed) {
      // A listed set must hold every number the full query may pass; an unlisted one must stay
      // empty.
      EXPECT_EQ(members(mayPass & ~numbers), std::vector<int>{});
    } else {
      EXPECT_EQ(numbers.count(), 0U);
    }
    closeQuotationStore(db);
  }
}

// The rows mix texts, reals, a blob, a negative id, a huge real and a text length. The five
// declarations change the id's affinity and collation, so the same literal can equal a different
// number under each.
TEST(QualifyingNumbers, OnePassTakesEachRowForTheNumberThatReachesIt) {
  // Each row counts for the number whose equality reaches it, and for no
  // other: what id == n reaches, asked number by number, is the answer.
  const char* const rows[] = {"(5, 'q', 900)",      "('6', 'q', 900)",     "(7.0, 'q', 900)",
                              "(7.5, 'q', 900)",    "('015', 'q', 900)",   "(' 8', 'q', 900)",
                              "('9abc', 'q', 900)", "(x'3130', 'q', 900)", "(11, 'q', 900)",
                              "(12, 'q', 5)",       "(-13, 'q', 900)",     "(1e300, 'q', 900)",
                              "('14.0', 'q', 900)", "(15598, 'q', '900')", "(15599, 'q', 900)"};
  TempDir dir;
  for (const char* table :
       {"fortunes (id, fortune, length)", "fortunes (id INTEGER, fortune, length)",
        "fortunes (id TEXT, fortune, length)", "fortunes (id REAL, fortune, length)",
        "fortunes (id NUMERIC COLLATE NOCASE, fortune, length)"}) {
    SCOPED_TRACE(table);
    // The file is named by the declaration's hash so that each layout is written to a file of its
    // own.
    const std::string path = dir.file(std::to_string(std::hash<std::string>()(table)) + ".db");
    createFortunes(path, std::vector<std::string>(std::begin(rows), std::end(rows)), false, table);
    sqlite3* db = openQuotationStoreAt(path.c_str());
    std::vector<int> reached;
    for (int n = 1; n <= kQuotationCount; ++n) {
      // length >= 400 matches atLeast(400), so row 12, of length 5, reaches no number under any
      // layout.
      const std::string sql =
          "SELECT 1 FROM fortunes WHERE id == " + std::to_string(n) + " AND length >= 400";
      bool seen = false;
      char* message = nullptr;
      ASSERT_EQ(sqlite3_exec(
                    db, sql.c_str(),
                    [](void* out, int, char**, char**) {
                      *static_cast<bool*>(out) = true;
                      return 0;
                    },
                    &seen, &message),
                SQLITE_OK);
      if (seen) {
        reached.push_back(n);
      }
    }
    QuotationSet numbers;
    char* message = nullptr;
    ASSERT_EQ(queryQualifyingNumbersInOnePass(db, atLeast(400), &numbers, &message), SQLITE_OK);
    EXPECT_EQ(members(numbers), reached);
    closeQuotationStore(db);
  }
}

// The index name is recorded even when neither predicate holds: a covering-index scan gives
// "fortunes_length" with both false. An unknown line beside known ones, such as MULTI-INDEX OR,
// spoils the reading. No lines leave an empty name.
TEST(PlanReading, TakesTheCheaperPathOnlyOnWordingsItKnows) {
  // A plan read in a way the code does not know counts as neither an
  // indexed range nor rowid loops, whatever else it says.
  const struct {
    std::vector<const char*> lines;
    bool indexedRange;
    bool rowidLoops;
    const char* index;
  } cases[] = {
      {{"SEARCH fortunes USING COVERING INDEX fortunes_length (length>?)"},
       true,
       false,
       "fortunes_length"},
      {{"SEARCH fortunes USING INDEX by_length (length<?)"}, true, false, "by_length"},
      {{"COMPOUND QUERY", "LEFT-MOST SUBQUERY",
        "SEARCH fortunes USING INTEGER PRIMARY KEY (rowid>? AND rowid<?)", "UNION ALL",
        "SEARCH fortunes USING INTEGER PRIMARY KEY (rowid>?)"},
       false,
       true,
       ""},
      {{"SCAN fortunes"}, false, false, ""},
      {{"SCAN fortunes USING COVERING INDEX fortunes_length"}, false, false, "fortunes_length"},
      {{"SEARCH fortunes USING INTEGER PRIMARY KEY (rowid>?)", "SCAN fortunes"}, false, false, ""},
      // Wordings this code was not written for.
      {{"SEARCH fortunes USING AUTOMATIC COVERING INDEX (length>?)"}, false, false, ""},
      {{"SEARCH fortunes VIA INTEGER PRIMARY KEY (rowid>?)"}, false, false, ""},
      {{"LOOKUP fortunes BY INDEX fortunes_length (length>?)"}, false, false, ""},
      {{"SEARCH fortunes USING COVERING INDEX fortunes_length (length>?)", "MULTI-INDEX OR"},
       false,
       false,
       "fortunes_length"},
      {{"CO-ROUTINE number", "SEARCH fortunes USING INTEGER PRIMARY KEY (rowid=?)"},
       false,
       false,
       ""},
      {{}, false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.empty() ? "no line" : c.lines.back());
    PlanReading reading;
    for (const char* line : c.lines) {
      notePlanLine(&reading, line);
    }
    EXPECT_EQ(planReadsAnIndexedRange(reading), c.indexedRange);
    EXPECT_EQ(planLoopsByRowidOnly(reading), c.rowidLoops);
    EXPECT_STREQ(reading.index, c.index);
  }
}

TEST(QualifyingNumbers, NoConnectionFailsWithoutAMessage) {
  QuotationSet numbers;
  // The test keeps its own copy of the stale pointer and frees it afterwards, since the call is
  // expected only to set message to nullptr.
  char* message = sqlite3_mprintf("stale");
  char* const stale = message;
  QualifyingSource source = QualifyingSource::kLengthRange;
  EXPECT_EQ(queryQualifyingNumbers(nullptr, atLeast(1), &numbers, &source, &message),
            SQLITE_MISUSE);
  EXPECT_EQ(message, nullptr);
  sqlite3_free(stale);
}

}  // namespace
