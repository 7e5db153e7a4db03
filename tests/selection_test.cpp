#include "selection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "quotation_store.h"
#include "test_support.h"

namespace {

// The plain search: one length statement per draw until one passes.
int drawByDrawSearch(sqlite3* db, bool longOnly, int32_t threshold) {
  for (;;) {
    const int number = drawQuotationNumber();
    LengthReading reading;
    char* message = nullptr;
    EXPECT_EQ(queryLength(db, number, &reading, &message), SQLITE_OK);
    releaseQueryMessage(message);
    if (reading.rowSeen && (longOnly ? reading.value >= threshold : reading.value <= threshold)) {
      return number;
    }
  }
}

// Rows 1..count with length equal to the id modulo 200, except the numbers in
// longOnes, which get 1000 + id; duplicates of some ids follow the originals.
std::vector<std::string> collection(int count, const std::vector<int>& longOnes,
                                    const std::vector<int>& duplicated = {}) {
  std::vector<std::string> rows;
  for (int id = 1; id <= count; ++id) {
    bool isLong = false;
    for (int n : longOnes) {
      isLong = isLong || n == id;
    }
    const int length = isLong ? 1000 + id : id % 200;
    rows.push_back("(" + std::to_string(id) + ", 'q" + std::to_string(id) + "', " +
                   std::to_string(length) + ")");
  }
  for (int id : duplicated) {
    rows.push_back("(" + std::to_string(id) + ", 'dup', 5)");
  }
  return rows;
}

class SelectionTest : public ::testing::Test {
 protected:
  sqlite3* open(const std::vector<std::string>& rows, bool index) {
    createFortunes(path_, rows, index);
    db_ = openQuotationStoreAt(path_.c_str());
    return db_;
  }
  void TearDown() override { closeQuotationStore(db_); }

  TempDir dir_;
  std::string path_ = dir_.file("fortunes.db");
  sqlite3* db_ = nullptr;
};

TEST(Draw, StaysWithinTheQuotationNumbers) {
  std::srand(1);
  for (int i = 0; i < 100000; ++i) {
    const int number = drawQuotationNumber();
    ASSERT_GE(number, 1);
    ASSERT_LE(number, kQuotationCount);
  }
}

TEST(Draw, IsTheRemainderOfTheGeneratorsValue) {
  std::srand(77);
  std::vector<int> expected;
  for (int i = 0; i < 5; ++i) {
    expected.push_back(std::rand() % 15598 + 1);
  }
  std::srand(77);
  for (int value : expected) {
    EXPECT_EQ(drawQuotationNumber(), value);
  }
}

struct EquivalenceCase {
  const char* name;
  bool longOnly;
  int32_t threshold;
  std::vector<int> longOnes;
  std::vector<int> duplicated;
  bool index;
};

TEST_F(SelectionTest, ChoosesWhatTheDrawByDrawSearchChooses) {
  const EquivalenceCase cases[] = {
      {"common long ones", true, 160, {}, {}, true},
      {"three long ones, indexed", true, 1000, {17, 9000, 15598}, {}, true},
      {"three long ones, no index", true, 1000, {17, 9000, 15598}, {}, false},
      {"short ones among gaps", false, 0, {}, {}, false},
      {"duplicates shorten long ones", true, 1000, {40, 41, 12000}, {40, 12000}, true},
  };
  for (const EquivalenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Ids 1..15000 exist; the last 598 numbers are gaps.
    sqlite3* db = open(collection(15000, c.longOnes, c.duplicated), c.index);
    for (unsigned seed = 1; seed <= 8; ++seed) {
      std::srand(seed);
      const int expected = drawByDrawSearch(db, c.longOnly, c.threshold);
      std::srand(seed);
      int chosen = 0;
      char* message = nullptr;
      ASSERT_EQ(findQuotation(db, c.longOnly, c.threshold, &chosen, &message), SQLITE_OK);
      EXPECT_EQ(message, nullptr);
      EXPECT_EQ(chosen, expected) << "seed " << seed;
    }
    closeQuotationStore(db);
    db_ = nullptr;
    std::remove(path_.c_str());
  }
}

TEST_F(SelectionTest, EndsWhenNoQuotationPassesTheFilter) {
  const struct {
    bool longOnly;
    int32_t threshold;
    std::vector<std::string> rows;
    const char* message;
  } cases[] = {
      {true,
       500,
       {"(1, 'a', 10)", "(2, 'b', 499)"},
       "no quotation is at least 500 characters long"},
      {false, 5, {"(1, 'a', 10)", "(2, 'b', 6)"}, "no quotation is at most 5 characters long"},
      {true, 1, {}, "no quotation is at least 1 characters long"},
      // Only a duplicate row passes; the last row of that number does not.
      {true, 100, {"(1, 'a', 200)", "(1, 'a', 5)"}, "no quotation is at least 100 characters long"},
      {true,
       1,
       {"(0, 'outside', 50)", "(15599, 'outside', 50)"},
       "no quotation is at least 1 characters long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    sqlite3* db = open(c.rows, true);
    std::srand(3);
    int chosen = 0;
    char* message = nullptr;
    EXPECT_EQ(findQuotation(db, c.longOnly, c.threshold, &chosen, &message),
              kNoQualifyingQuotation);
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, c.message);
    releaseQueryMessage(message);
    closeQuotationStore(db);
    db_ = nullptr;
    std::remove(path_.c_str());
  }
}

TEST_F(SelectionTest, AcceptsALengthEqualToTheThresholdEitherWay) {
  sqlite3* db = open({"(7, 'seven', 160)"}, false);
  for (bool longOnly : {true, false}) {
    std::srand(5);
    int chosen = 0;
    char* message = nullptr;
    EXPECT_EQ(findQuotation(db, longOnly, 160, &chosen, &message), SQLITE_OK);
    EXPECT_EQ(chosen, 7);
  }
}

TEST_F(SelectionTest, AFailingLengthQueryStopsTheSearch) {
  sqlite3* db = open({}, false);
  runSql(path_, "DROP TABLE fortunes; CREATE TABLE fortunes (id INTEGER, fortune TEXT);");
  int chosen = 0;
  char* message = nullptr;
  EXPECT_EQ(findQuotation(db, true, 1, &chosen, &message), SQLITE_ERROR);
  ASSERT_NE(message, nullptr);
  EXPECT_STREQ(message, "no such column: length");
  releaseQueryMessage(message);
  EXPECT_EQ(findQuotation(nullptr, true, 1, &chosen, &message), SQLITE_MISUSE);
  EXPECT_EQ(message, nullptr);
}

TEST_F(SelectionTest, LengthsOfTheWrongTypeCostNoStatementEach) {
  // Text lengths compare above every number, so the set query lets them all
  // through; reading them as the length statement does must drop them at once.
  std::vector<std::string> rows;
  for (int id = 1; id <= kQuotationCount; ++id) {
    rows.push_back("(" + std::to_string(id) + ", 'q', 'long')");
  }
  sqlite3* db = open(rows, false);
  int statements = 0;
  sqlite3_trace_v2(
      db, SQLITE_TRACE_STMT,
      [](unsigned, void* count, void*, void*) {
        ++*static_cast<int*>(count);
        return 0;
      },
      &statements);
  std::srand(11);
  int chosen = 0;
  char* message = nullptr;
  EXPECT_EQ(findQuotation(db, true, 160, &chosen, &message), kNoQualifyingQuotation);
  releaseQueryMessage(message);
  EXPECT_EQ(statements, kDirectSearchAttempts + 1);
}

TEST(ReportQueryError, EndsTheProcessWithStatusOne) {
  EXPECT_EXIT(reportQueryError(nullptr, sqlite3_mprintf("boom"), false),
              ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(reportQueryError(nullptr, nullptr, false), ::testing::ExitedWithCode(1), "");
}

}  // namespace
