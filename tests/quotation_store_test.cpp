/*
 * Tests the quotation store: statements built as a prefix plus a decimal id, and stored lengths
 * read like atol but clamped to the int32 range. It also checks fortune rows printed to stdout,
 * the length of an id's last non-NULL row, and a length probe that must answer as queryLength
 * does. StoreTest builds a database with duplicate ids, NULLs, a real, a text and out-of-range
 * lengths; SetUp opens it and TearDown closes it. Message slots must be cleared on success and
 * filled with SQLite's text on failure.
 */
#include "quotation_store.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// A message slot holding a stale message, which a query must overwrite
// without releasing it; the stale one is released when this goes.
struct StaleMessage {
  char* const stale = sqlite3_mprintf("stale");
  // The slot starts out holding stale, so a query that leaves the slot untouched shows up as a
  // non-null slot.
  char* slot = stale;
  StaleMessage() = default;
  // Not copyable, so the one mprintf buffer is released exactly once.
  StaleMessage(const StaleMessage&) = delete;
  StaleMessage& operator=(const StaleMessage&) = delete;
  ~StaleMessage() { releaseQueryMessage(stale); }
};

TEST(Statements, ArePrefixAndPlainDigits) {
  EXPECT_STREQ(buildStatement(kFortuneQueryPrefix, 42).text,
               "SELECT fortune FROM fortunes WHERE id == 42");
  EXPECT_STREQ(buildStatement(kLengthQueryPrefix, 15598).text,
               "SELECT length FROM fortunes WHERE id == 15598");
  EXPECT_STREQ(buildStatement(kLengthQueryPrefix, 1).text,
               "SELECT length FROM fortunes WHERE id == 1");
  EXPECT_STREQ(buildStatement(kFortuneQueryPrefix, 100).text,
               "SELECT fortune FROM fortunes WHERE id == 100");
}

// Parsing stops at the first non-digit after optional blanks and one sign: 120.5 gives 120,
// 1.0e+20 gives 1 and "- 3" gives 0, while values past the int32 range clamp to INT32_MAX or
// INT32_MIN.
TEST(StoredLength, ReadsLikeAtolAndSaturates) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"160", 160},
      {"120.5", 120},
      {"abc", 0},
      {"", 0},
      {"  \t42", 42},
      {"+7", 7},
      {"-7", -7},
      {"12abc", 12},
      {"- 3", 0},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"99999999999999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"-99999999999999999999", INT32_MIN},
      {"1.0e+20", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseStoredLength(c.text), c.value) << "[" << c.text << "]";
  }
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ids 3 and 9 appear twice, with id 9's second length NULL; ids 5 to 8 hold a real, a text,
    // and lengths beyond int32.
    createFortunes(path_,
                   {"(1, 'One line.', 9)", "(2, 'First\nsecond\nthird', 18)", "(3, 'Twin A', 6)",
                    "(3, 'Twin B', 60)", "(4, NULL, NULL)", "(5, 'Real', 120.5)",
                    "(6, 'Letter', 'x12')", "(7, 'Huge', 99999999999)", "(8, 'Tiny', -99999999999)",
                    "(9, 'Half null', 30)", "(9, 'Half null', NULL)"});
    db_ = openQuotationStoreAt(path_.c_str());
  }
  void TearDown() override { closeQuotationStore(db_); }

  std::string fortune(int number, int expectedStatus = SQLITE_OK) {
    char* message = nullptr;
    std::string output;
    output = captureStdout([&] { EXPECT_EQ(queryFortune(db_, number, &message), expectedStatus); });
    releaseQueryMessage(message);
    return output;
  }

  LengthReading length(int number) {
    LengthReading reading;
    // -12345 is a marker: when no row counts, queryLength leaves value alone, as the cases for 4
    // and 999 expect.
    reading.value = -12345;
    char* message = nullptr;
    EXPECT_EQ(queryLength(db_, number, &reading, &message), SQLITE_OK);
    EXPECT_EQ(message, nullptr);
    return reading;
  }

  TempDir dir_;
  std::string path_ = dir_.file("fortunes.db");
  sqlite3* db_ = nullptr;
};

TEST_F(StoreTest, PrintsEachRowAsStored) {
  EXPECT_EQ(fortune(1), "One line.\n");
  EXPECT_EQ(fortune(2), "First\nsecond\nthird\n");
  // Every row for the id is printed in insertion order, a NULL text as an empty line; an unknown
  // id prints nothing.
  EXPECT_EQ(fortune(3), "Twin A\nTwin B\n");
  EXPECT_EQ(fortune(4), "\n");
  EXPECT_EQ(fortune(999), "");
}

// Id 3 yields its later row's 60, id 9 keeps 30 because its later row's length is NULL, and id 4,
// whose only length is NULL, counts as no row.
TEST_F(StoreTest, ReadsTheLastRowsLength) {
  const struct {
    int number;
    bool rowSeen;
    int32_t value;
  } cases[] = {
      {1, true, 9},         {3, true, 60}, {4, false, -12345},
      {5, true, 120},       {6, true, 0},  {7, true, INT32_MAX},
      {8, true, INT32_MIN}, {9, true, 30}, {999, false, -12345},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const LengthReading reading = length(c.number);
    EXPECT_EQ(reading.rowSeen, c.rowSeen);
    EXPECT_EQ(reading.value, c.value);
  }
}

TEST_F(StoreTest, TheProbeReadsEachNumberAsTheLengthStatementDoes) {
  LengthProbe probe;
  char* message = nullptr;
  ASSERT_EQ(openLengthProbe(db_, &probe, &message), SQLITE_OK);
  for (int number : {1, 2, 3, 4, 5, 6, 7, 8, 9, 999}) {
    SCOPED_TRACE(number);
    const LengthReading expected = length(number);
    LengthReading reading;
    reading.value = -12345;
    // A fresh stale slot for each number, so each probe must clear it on success.
    StaleMessage stale;
    EXPECT_EQ(probeLength(db_, &probe, number, &reading, &stale.slot), SQLITE_OK);
    EXPECT_EQ(stale.slot, nullptr);
    EXPECT_EQ(reading.rowSeen, expected.rowSeen);
    EXPECT_EQ(reading.value, expected.value);
  }
  closeLengthProbe(&probe);
  closeLengthProbe(&probe);  // a closed probe closes again harmlessly
}

// Without a length column, opening the probe fails with SQLite's message; closing a probe that
// never opened is still allowed, and a null connection gives SQLITE_MISUSE with the slot cleared.
TEST(Store, TheProbeFailsAsTheLengthStatementFails) {
  TempDir dir;
  const std::string path = dir.file("fortunes.db");
  runSql(path, "CREATE TABLE fortunes (id INTEGER, fortune TEXT)");
  sqlite3* db = openQuotationStoreAt(path.c_str());
  LengthProbe probe;
  char* message = nullptr;
  EXPECT_EQ(openLengthProbe(db, &probe, &message), SQLITE_ERROR);
  ASSERT_NE(message, nullptr);
  EXPECT_STREQ(message, "no such column: length");
  releaseQueryMessage(message);
  closeLengthProbe(&probe);
  closeQuotationStore(db);
  EXPECT_EQ(openLengthProbe(nullptr, &probe, &message), SQLITE_MISUSE);
  EXPECT_EQ(message, nullptr);
}

TEST_F(StoreTest, ClearsTheMessageSlotOnSuccess) {
  StaleMessage message;
  LengthReading reading;
  EXPECT_EQ(queryLength(db_, 1, &reading, &message.slot), SQLITE_OK);
  EXPECT_EQ(message.slot, nullptr);
}

// Opening a missing path creates a zero-byte file, and the query then fails naming the table.
TEST(Store, MissingDatabaseIsCreatedEmptyAndTheQueryNamesTheTable) {
  TempDir dir;
  const std::string path = dir.file("fortunes.db");
  sqlite3* db = openQuotationStoreAt(path.c_str());
  char* message = nullptr;
  LengthReading reading;
  EXPECT_EQ(queryLength(db, 1, &reading, &message), SQLITE_ERROR);
  ASSERT_NE(message, nullptr);
  EXPECT_STREQ(message, "no such table: fortunes");
  releaseQueryMessage(message);
  closeQuotationStore(db);
  EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"fortunes.db"});
  EXPECT_EQ(readFile(path), "");
}

// A null connection fails both queries, clears the slot and leaves rowSeen false;
// releaseQueryMessage and closeQuotationStore both accept null.
TEST(Store, NoConnectionFailsEveryQueryWithoutAMessage) {
  StaleMessage stale;
  char*& message = stale.slot;
  LengthReading reading;
  EXPECT_NE(queryLength(nullptr, 1, &reading, &message), SQLITE_OK);
  EXPECT_EQ(message, nullptr);
  EXPECT_FALSE(reading.rowSeen);
  EXPECT_NE(queryFortune(nullptr, 1, &message), SQLITE_OK);
  EXPECT_EQ(message, nullptr);
  releaseQueryMessage(nullptr);
  closeQuotationStore(nullptr);
}

}  // namespace
