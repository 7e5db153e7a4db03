#include "qualifying_numbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

std::vector<int> members(const QuotationSet& numbers) {
  std::vector<int> found;
  for (int n = 1; n <= kQuotationCount; ++n) {
    if (numbers.test(static_cast<size_t>(n))) {
      found.push_back(n);
    }
  }
  return found;
}

// Counts the statements a connection starts.
void countStatements(sqlite3* db, int* count) {
  sqlite3_trace_v2(
      db, SQLITE_TRACE_STMT,
      [](unsigned, void* counter, void*, void*) {
        ++*static_cast<int*>(counter);
        return 0;
      },
      count);
}

TEST(QualifyingNumbers, FollowTheInclusiveBoundsAsTheLengthStatementReads) {
  TempDir dir;
  const std::string path = dir.file("fortunes.db");
  createFortunes(
      path,
      {"(1, 'One line.', 9)", "(2, 'Three', 18)", "(3, 'Twin A', 6)", "(3, 'Twin B', 60)",
       "(4, NULL, NULL)", "(5, 'Real', 120.5)", "(6, 'Letter', 'x12')", "(7, 'Huge', 99999999999)",
       "(8, 'Tiny', -99999999999)", "(9, 'Half null', 30)", "(9, 'Half null', NULL)"});
  const struct {
    bool longOnly;
    int32_t threshold;
    std::vector<int> numbers;
  } cases[] = {
      // "x12" stays text and reads as 0; 120.5 reads as 120.
      {true, 60, {3, 5, 7}},
      {true, 121, {7}},
      {true, 0, {1, 2, 3, 5, 6, 7, 9}},
      {true, 61, {5, 7}},
      {false, 9, {1, 3, 6, 8}},
      {false, 120, {1, 2, 3, 5, 6, 8, 9}},
      {true, INT32_MAX, {7}},
      {false, INT32_MIN, {8}},
      {false, INT32_MAX, {1, 2, 3, 5, 6, 7, 8, 9}},
  };
  for (bool index : {false, true}) {
    if (index) {
      runSql(path, "CREATE INDEX fortunes_length ON fortunes (length)");
    }
    sqlite3* db = openQuotationStoreAt(path.c_str());
    for (const auto& c : cases) {
      SCOPED_TRACE(
          buildCandidateStatement(c.longOnly, c.threshold, QualifyingSource::kLengthRange).text);
      QuotationSet numbers;
      numbers.set(15000);  // whatever the set held before goes
      char* message = nullptr;
      QualifyingSource source = QualifyingSource::kLengthRange;
      ASSERT_EQ(queryQualifyingNumbers(db, c.longOnly, c.threshold, &numbers, &source, &message),
                SQLITE_OK);
      EXPECT_EQ(members(numbers), c.numbers);
    }
    closeQuotationStore(db);
  }
}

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

TEST(CandidateStatement, TheLengthRangeByIndexAndTheNumbersById) {
  TempDir dir;
  const std::string path = dir.file("fortunes.db");
  createFortunes(path, {"(1, 'a', 1)"}, /*indexOnLength=*/true);
  sqlite3* db = openQuotationStoreAt(path.c_str());
  for (bool longOnly : {true, false}) {
    for (int32_t threshold : {0, 160, INT32_MAX}) {
      SCOPED_TRACE(std::to_string(longOnly) + " " + std::to_string(threshold));
      const std::string range = queryPlan(
          db, buildCandidateStatement(longOnly, threshold, QualifyingSource::kLengthRange).text);
      const bool everyRow = (longOnly && threshold <= 9) || (!longOnly && threshold == INT32_MAX);
      EXPECT_EQ(range.find("INDEX fortunes_length") != std::string::npos, !everyRow) << range;
      const std::string byNumber = queryPlan(
          db, buildCandidateStatement(longOnly, threshold, QualifyingSource::kNumberRows).text);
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
  std::vector<std::string> rows = {"(3, 'a', 500)", "(4, 'b', 5)"};
  for (int i = 0; i <= kLengthRangeBudget; ++i) {
    rows.push_back("(" + std::to_string(100000 + i) + ", 'outside', 900)");
  }
  const struct {
    bool index;
    int statements;  // each read and the count of the id ranges (plans are not traced)
  } cases[] = {{true, 3}, {false, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index ? "index on length" : "no index");
    const std::string path = dir.file(c.index ? "i.db" : "n.db");
    createFortunes(path, rows, c.index);
    sqlite3* db = openQuotationStoreAt(path.c_str());
    int statements = 0;
    countStatements(db, &statements);
    QuotationSet numbers;
    char* message = nullptr;
    QualifyingSource source = QualifyingSource::kLengthRange;
    ASSERT_EQ(queryQualifyingNumbers(db, true, 400, &numbers, &source, &message), SQLITE_OK);
    EXPECT_EQ(source, QualifyingSource::kNumberRows);
    EXPECT_EQ(members(numbers), std::vector<int>{3});
    EXPECT_EQ(statements, c.statements);
    closeQuotationStore(db);
  }
}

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
        const int id = i % kQuotationCount + 1;
        rows.push_back("(" + std::to_string(id) + ".5, 'fraction', 5)");
        rows.push_back("('t" + std::to_string(i) + "', 'text', 5)");
      }
      const std::string path = dir.file(std::string(layout.name) + std::to_string(scale) + ".db");
      createFortunes(path, rows, false, layout.table);
      sqlite3* db = openQuotationStoreAt(path.c_str());
      long long* count = &steps[scale == 2 ? 0 : 1];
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
      ASSERT_EQ(queryQualifyingNumbers(db, false, 100, &numbers, &source, &message), SQLITE_OK);
      EXPECT_EQ(members(numbers), std::vector<int>{4242});
      closeQuotationStore(db);
    }
    EXPECT_LT(steps[1], steps[0] + steps[0] / 5) << steps[0] << " steps, then " << steps[1];
  }
}

TEST(QualifyingNumbers, NoConnectionFailsWithoutAMessage) {
  QuotationSet numbers;
  char* message = sqlite3_mprintf("stale");
  char* const stale = message;
  QualifyingSource source = QualifyingSource::kLengthRange;
  EXPECT_EQ(queryQualifyingNumbers(nullptr, true, 1, &numbers, &source, &message), SQLITE_MISUSE);
  EXPECT_EQ(message, nullptr);
  sqlite3_free(stale);
}

}  // namespace
