/*
 * Tests findQuotation, the length-filtered draw behind quip -l and -s. It is compared with a plain
 * search that draws numbers and runs the length statement on each until one passes. Both draw from
 * the C library's rand after the same srand, so the filtered search must pick the very number the
 * plain one would, while narrowing first to a set of qualifying numbers. An independent reader of
 * every number's length serves as the oracle for stored lengths of every type, odd schemas, views,
 * damaged indexes and rows no number reaches. Other tests bound the cost, the no-match message,
 * failures, and how the search's read transaction sits beside a caller's.
 */
#include "filtered_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "quotation_draw.h"
#include "quotation_store.h"
#include "test_support.h"

namespace {

LengthFilter atLeast(int32_t threshold) { return {LengthDirection::kAtLeast, threshold}; }
LengthFilter atMost(int32_t threshold) { return {LengthDirection::kAtMost, threshold}; }

// The filter's flags as -l and -s give them.
std::string flags(LengthFilter filter) {
  // Used for trace labels, so atLeast(160) reads "-l -n 160".
  return (filter.direction == LengthDirection::kAtLeast ? "-l -n " : "-s -n ") +
         std::to_string(filter.threshold);
}

// The plain search: one length statement per draw until one passes.
int drawByDrawSearch(sqlite3* db, LengthFilter filter) {
  // This loop never ends if no number passes, so it is only run on collections that hold a passing
  // row. Gaps read with rowSeen false and are drawn past.
  for (;;) {
    const int number = drawQuotationNumber();
    LengthReading reading;
    char* message = nullptr;
    EXPECT_EQ(queryLength(db, number, &reading, &message), SQLITE_OK);
    releaseQueryMessage(message);
    if (reading.rowSeen && lengthPassesFilter(filter, reading.value)) {
      return number;
    }
  }
}

// Rows 1..count with length equal to the id modulo 200, except the numbers in
// longOnes, which get 1000 + id; duplicates of some ids follow the originals.
std::vector<std::string> collection(int count, const std::vector<int>& longOnes,
                                    const std::vector<int>& duplicated = {}) {
  std::vector<std::string> rows;
  // Lengths are id % 200, so id 17 gets 17, unless 17 is in longOnes, in which case it gets 1017.
  // The duplicates, all of length 5, come after the originals.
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

// open keeps the handle so that TearDown closes it if a test stops early. Tests that close it
// themselves set db_ to null. path_ relies on dir_ being declared, and so built, first.
class FilteredSearchTest : public ::testing::Test {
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

struct EquivalenceCase {
  const char* name;
  LengthFilter filter;
  std::vector<int> longOnes;
  std::vector<int> duplicated;
  bool index;
};

TEST_F(FilteredSearchTest, ChoosesWhatTheDrawByDrawSearchChooses) {
  const EquivalenceCase cases[] = {
      {"common long ones", atLeast(160), {}, {}, true},
      {"three long ones, indexed", atLeast(1000), {17, 9000, 15598}, {}, true},
      {"three long ones, no index", atLeast(1000), {17, 9000, 15598}, {}, false},
      {"short ones among gaps", atMost(0), {}, {}, false},
      {"duplicates shorten long ones", atLeast(1000), {40, 41, 12000}, {40, 12000}, true},
  };
  for (const EquivalenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Ids 1..15000 exist; the last 598 numbers are gaps.
    sqlite3* db = open(collection(15000, c.longOnes, c.duplicated), c.index);
    // Each seed is set again before each search, so both searches consume the same rand sequence.
    for (unsigned seed = 1; seed <= 8; ++seed) {
      std::srand(seed);
      const int expected = drawByDrawSearch(db, c.filter);
      std::srand(seed);
      int chosen = 0;
      char* message = nullptr;
      ASSERT_EQ(findQuotation(db, c.filter, &chosen, &message), SQLITE_OK);
      EXPECT_EQ(message, nullptr);
      EXPECT_EQ(chosen, expected) << "seed " << seed;
    }
    closeQuotationStore(db);
    db_ = nullptr;
    // The file is removed so the next case's table is built on a new file.
    std::remove(path_.c_str());
  }
}

// What the length statement of each number gives, read independently of the
// store: the texts the library hands over row by row, each read as leading
// blanks, a sign and digits, saturated to 32 bits; NULL counts as no row.
struct Reading {
  bool rowSeen = false;
  int32_t value = 0;
};

// Each number's length is read as text through strtoll, so ' 500' reads 500, '2000abc' 2000, '1e3'
// 1 and 'abc' 0. Values beyond 32 bits are clamped, so 2147483648 reads 2147483647.
std::vector<Reading> readEveryNumber(const std::string& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Indexed by number; slot 0 is unused.
  std::vector<Reading> readings(kQuotationCount + 1);
  // One read transaction, so the file is locked once and not once a number.
  EXPECT_EQ(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
  // A bound integer compares as the literal quip writes: neither has affinity.
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(
      sqlite3_prepare_v2(db, "SELECT length FROM fortunes WHERE id == ?1", -1, &statement, nullptr),
      SQLITE_OK);
  for (int number = 1; number <= kQuotationCount; ++number) {
    sqlite3_bind_int(statement, 1, number);
    // Every row for the number is stepped through, so with duplicates the last row's value wins. A
    // NULL length sets nothing.
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      if (text != nullptr) {
        const long long value = std::strtoll(text, nullptr, 10);
        readings[number].value = static_cast<int32_t>(
            std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, value)));
        readings[number].rowSeen = true;
      }
    }
    // Reset lets the statement be bound to the next number.
    sqlite3_reset(statement);
  }
  sqlite3_finalize(statement);
  EXPECT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  return readings;
}

// The draw-by-draw search's answer, or 0 when it could never end. It draws
// from the C library's own generator, seeded as the search will be, so the
// caller seeds again before running the search.
int oracleAnswer(const std::vector<Reading>& readings, LengthFilter filter, unsigned seed) {
  auto passes = [&](int number) {
    const Reading& r = readings[static_cast<size_t>(number)];
    return r.rowSeen && lengthPassesFilter(filter, r.value);
  };
  bool any = false;
  // Checking first that some number passes keeps the draw loop below from running forever. A 0
  // here means the search must return kNoQualifyingQuotation.
  for (int number = 1; number <= kQuotationCount && !any; ++number) {
    any = passes(number);
  }
  if (!any) {
    return 0;
  }
  std::srand(seed);
  for (;;) {
    // Example: rand() giving 15598 yields number 1.
    const int number = std::rand() % kQuotationCount + 1;
    if (passes(number)) {
      return number;
    }
  }
}

// Rows 1..kQuotationCount with length base, except those listed.
std::vector<std::string> rowsWith(const std::string& base,
                                  const std::vector<std::pair<int, std::string>>& special,
                                  const std::vector<std::string>& extra = {}) {
  // Each number starts with the base length, and a special length of "" drops that number's row,
  // leaving a gap. The extra rows are appended last, so a duplicate among them is the row read
  // last for its number.
  std::vector<std::string> lengths(kQuotationCount + 1, base);
  for (const auto& [number, length] : special) {
    lengths[static_cast<size_t>(number)] = length;
  }
  std::vector<std::string> rows;
  for (int id = 1; id <= kQuotationCount; ++id) {
    if (!lengths[static_cast<size_t>(id)].empty()) {
      rows.push_back("(" + std::to_string(id) + ", 'q', " + lengths[static_cast<size_t>(id)] + ")");
    }
  }
  rows.insert(rows.end(), extra.begin(), extra.end());
  return rows;
}

// Rows whose ids lie outside the numbers, enough to exceed the length range's budget.
std::vector<std::string> rowsOutside(const std::string& length, int first) {
  std::vector<std::string> rows;
  // There are kLengthRangeBudget + 1 rows, with ids first to first + budget, one more than the
  // budget allows.
  for (int i = 0; i <= kLengthRangeBudget; ++i) {
    rows.push_back("(" + std::to_string(first + i) + ", 'outside', " + length + ")");
  }
  return rows;
}

// Lengths stored as text that read, as numbers, otherwise than they sort as text.
std::vector<std::string> textLengths() {
  // As text, '1000' and ' 500' sort before '300', yet read as 1000 and 500, so a range over text
  // order would miss them under atLeast(300).
  return rowsWith("'100'", {{3, "'1000'"},
                            {4, "' 500'"},
                            {5, "'+700'"},
                            {6, "'0300'"},
                            {7, "'99'"},
                            {8, "'2000abc'"},
                            {9, "'1e3'"},
                            {10, "'-5'"},
                            {11, "'160.9'"}});
}

std::vector<LengthFilter> textLengthFilters() {
  return {atLeast(160), atLeast(1000), atLeast(300), atLeast(2000), atMost(99), atMost(50)};
}

// narrowingFails marks a case in which only queryQualifyingNumbers must fail; the one-pass read
// and findQuotation are still checked against the oracle.
struct HostileCase {
  const char* name;
  const char* table;
  std::vector<std::string> rows;
  std::vector<LengthFilter> filters;
  const char* afterwards = "";    // SQL run once the rows are in
  const char* beforeSearch = "";  // SQL run once every number has been read for the oracle
  bool narrowingFails = false;    // queryQualifyingNumbers meets a row no number reaches
};

// Rows 1..kQuotationCount of length 300, with a few long and short ones on
// either side of 8000, and a few hundred of 200.
std::vector<std::string> rowsAcross8000() {
  // Long rows lie on both sides of 8000 (50, 60 and 9100), as do short ones (100–159 and
  // 9000–9009), and rows of 200 fill 1000–1499 and 9500–9999. An index that only holds rows above
  // 8000 would therefore miss passing numbers below it.
  std::vector<std::pair<int, std::string>> special = {{50, "900"}, {60, "900"}, {9100, "900"}};
  for (int id = 100; id < 160; ++id) {
    special.emplace_back(id, "5");
  }
  for (int id = 9000; id < 9010; ++id) {
    special.emplace_back(id, "5");
  }
  for (int id = 1000; id < 1500; ++id) {
    special.emplace_back(id, "200");
    special.emplace_back(id + 8500, "200");
  }
  return rowsWith("300", special);
}

// Rows 1..kQuotationCount of length 100 with a few long ones, and rows of
// long lengths that no number reaches.
std::vector<std::string> rowsBesideUnreachedIds() {
  return rowsWith("100", {{4242, "500"}, {4243, "'600'"}, {15598, "700"}},
                  {"('4244', 'q', 900)", "(4245.5, 'q', 900)", "('x1', 'q', 900)",
                   "(4246.0, 'q', 900)", "('015', 'q', 900)", "(' 16', 'q', 900)",
                   "(x'3137', 'q', 900)", "(99999, 'q', 900)", "(4250, 'q', NULL)"});
}

TEST(FilteredSearch, PicksWhatTheDrawByDrawSearchPicksForEveryStoredLength) {
  // Only length is left without a declared type, so its values keep the type they were stored
  // with.
  const char* untyped = "fortunes (id INTEGER, fortune, length)";
  // Example from the case with 120.5 on odd ids and 'abc' on even ones: 'abc' reads 0, so
  // atMost(0) passes every even id, and 120.5 reads 120, so atLeast(120) passes every odd id while
  // atLeast(121) passes none. In the 32-bit case, 2147483648 and 9223372036854775807 clamp to
  // 2147483647, so atLeast(2147483647) passes ids 200, 201 and 203.
  const HostileCase cases[] = {
      {"text lengths, one short",
       "fortunes (id INTEGER, fortune TEXT, length TEXT)",
       rowsWith("'300'", {{7777, "'5'"}, {20, "'299'"}}),
       {atMost(100), atMost(4), atLeast(300), atLeast(301), atMost(299)}},
      {"reals the library writes oddly, among long ones",
       untyped,
       rowsWith("300", {{101, "1e20"},
                        {102, "1e-05"},
                        {103, "160.99999999999997"},
                        {104, "9e999"},
                        {105, "-9e999"},
                        {106, "120.5"},
                        {107, "1e15"},
                        {108, "999999999999999.9"},
                        {109, "123456789012345.6"},
                        {110, "-160.99999999999997"},
                        {111, "0.99999999999999994"},
                        {112, "5e-300"},
                        {113, "-2.5e-7"},
                        {114, "1e14"},
                        {115, "2147483647.9"},
                        {116, "2147483648.5"},
                        {117, "-1e16"},
                        {118, "299.99999999999997"}}),
       {atMost(0), atMost(1), atMost(5), atMost(120), atMost(160), atMost(299), atLeast(301),
        atLeast(2147483647)}},
      {"reals the library writes oddly, among short ones",
       untyped,
       rowsWith("0", {{101, "1e20"},
                      {102, "1e-05"},
                      {103, "160.99999999999997"},
                      {104, "9e999"},
                      {107, "1e15"},
                      {109, "123456789012345.6"},
                      {111, "0.99999999999999994"},
                      {112, "5e-300"},
                      {114, "1e14"},
                      {116, "2147483648.5"},
                      {118, "9.99999999999999999"}}),
       {atLeast(1), atLeast(2), atLeast(6), atLeast(10), atLeast(161), atLeast(162)}},
      {"integers beyond 32 bits, the rest missing",
       untyped,
       {"(200, 'q', 2147483648)", "(201, 'q', 9223372036854775807)",
        "(202, 'q', -9223372036854775808)", "(203, 'q', 2147483647)", "(204, 'q', -2147483649)"},
       {atMost(2147483647), atLeast(2147483647), atMost(-1), atLeast(0), atMost(-2147483648)}},
      {"120.5 on odd ids, abc on even ones",
       untyped,
       numberedRows([](int id) { return std::string("'q', ") + (id % 2 ? "120.5" : "'abc'"); }),
       {atMost(0), atMost(119), atLeast(121), atLeast(120)}},
      {"texts and blobs read as their leading digits",
       untyped,
       rowsWith("'zzz'", {{31, "' 42'"},
                          {32, "'+43'"},
                          {33, "'-44'"},
                          {34, "'45abc'"},
                          {35, "char(9) || '46'"},
                          {36, "'99999999999999999999999'"},
                          {37, "'-99999999999999999999'"},
                          {38, "''"},
                          {39, "' - 5'"},
                          {40, "'0x50'"},
                          {41, "'1e3'"},
                          {42, "'\xef\xbc\x94\xef\xbc\x92'"},
                          {43, "x'3437'"},
                          {44, "x''"},
                          {45, "x'00'"},
                          {46, "x'203438'"},
                          {47, "'  +49'"},
                          {48, "x'35003939'"}}),
       {atLeast(42), atLeast(45), atLeast(1), atMost(-44), atMost(-1), atLeast(2147483647),
        atMost(-2147483648), atLeast(6)}},
      {"a REAL column, whole values written with .0",
       "fortunes (id INTEGER, fortune TEXT, length REAL)",
       rowsWith("300", {{500, "160"}, {501, "160.5"}, {502, "161"}}),
       {atMost(160), atMost(159), atLeast(301)}},
      {"duplicates, gaps and rows outside the numbers",
       untyped,
       rowsWith("300", {{9000, "300"}, {9001, "5"}, {9003, ""}},
                {"(0, 'q', 5)", "(15599, 'q', 5)", "(-3, 'q', 5)", "(9000, 'q', 5)",
                 "(9001, 'q', 300)", "('9002', 'q', 5)", "(9004.0, 'q', 5)", "(9005.5, 'q', 5)"}),
       {atMost(100), atLeast(301)}},
      {"more rows outside the numbers than the length range may hold",
       untyped,
       [] {
         std::vector<std::string> rows = rowsWith("300", {{4242, "5"}, {4243, "400"}});
         for (const std::string& row : rowsOutside("5", 20000)) {
           rows.push_back(row);
         }
         for (const std::string& row : rowsOutside("'7'", -40000)) {
           rows.push_back(row);
         }
         return rows;
       }(),
       {atMost(100), atLeast(301), atMost(4)}},
      {"ids stored as text, many of them outside the numbers",
       "fortunes (id TEXT, fortune TEXT, length INTEGER)",
       [] {
         std::vector<std::string> rows = rowsWith("300", {{7000, "5"}, {15598, "6"}},
                                                  {"('015', 'q', 5)", "('15598.0', 'q', 5)"});
         for (const std::string& row : rowsOutside("5", 100000)) {
           rows.push_back(row);
         }
         return rows;
       }(),
       {atMost(100), atMost(5)}},
      {"text lengths that sort before shorter ones as text",
       "fortunes (id INTEGER, fortune TEXT, length TEXT)", textLengths(), textLengthFilters()},
      {"text lengths, STRICT", "fortunes (id INTEGER, fortune TEXT, length TEXT) STRICT",
       textLengths(), textLengthFilters()},
      {"text lengths in a generated column",
       "fortunes (id INTEGER, fortune TEXT, raw, length TEXT GENERATED ALWAYS AS (raw))",
       textLengths(), textLengthFilters()},
      {"text lengths keying a table without rowid",
       "fortunes (id INTEGER, fortune TEXT, length TEXT, PRIMARY KEY (length, id)) WITHOUT ROWID",
       textLengths(), textLengthFilters()},
      {"text lengths under a descending index", "fortunes (id INTEGER, fortune TEXT, length TEXT)",
       textLengths(), textLengthFilters(),
       "CREATE INDEX fortunes_length_down ON fortunes (length DESC);"},
      {"integer lengths under a descending index", untyped,
       rowsWith("100", {{3, "1000"}, {4, "'500'"}, {5, "160.5"}}), textLengthFilters(),
       "CREATE INDEX fortunes_length_down ON fortunes (length DESC);"},
      {"a view over text lengths", "fortunes (id INTEGER, fortune TEXT, length TEXT)",
       textLengths(), textLengthFilters(),
       "ALTER TABLE fortunes RENAME TO t; CREATE VIEW fortunes AS SELECT id, fortune, length FROM "
       "t;"},
      {"fractional ids beyond the budget, inside the numbers' range",
       untyped,
       [] {
         std::vector<std::string> rows = rowsWith("300", {{4242, "5"}, {4243, "400"}});
         for (int i = 0; i <= kLengthRangeBudget; ++i) {
           rows.push_back("(" + std::to_string(i + 1) + ".5, 'outside', 5)");
         }
         return rows;
       }(),
       {atMost(100), atLeast(301)}},
      {"a partial index on length whose schema entry claims it whole",
       "fortunes (id INTEGER, fortune TEXT, length INTEGER)",
       rowsAcross8000(),
       {atMost(100), atLeast(301), atMost(250), atLeast(1)},
       "CREATE INDEX fortunes_partial ON fortunes (length) WHERE id > 8000;"
       " PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = 'CREATE INDEX"
       " fortunes_partial ON fortunes (length)' WHERE name = 'fortunes_partial';"},
      {"a view whose row outside the numbers fails to read",
       untyped,
       rowsWith("300", {{77, "5"}, {78, "400"}},
                {"(100.5, 'q', 'boom')", "('abc', 'q', 'boom')", "(0, 'q', 'boom')"}),
       {atMost(100), atLeast(301)},
       "ALTER TABLE fortunes RENAME TO t; CREATE VIEW fortunes AS SELECT id, fortune, CASE"
       " length WHEN 'boom' THEN abs(-9223372036854775808) ELSE length END AS length FROM t;",
       "",
       true},
      {"no index on id, ids no number reaches beside the numbers",
       untyped,
       rowsBesideUnreachedIds(),
       {atLeast(400), atLeast(600), atLeast(901), atMost(99), atMost(100)},
       "",
       "DROP INDEX fortunes_id;"},
      {"no index on text ids",
       "fortunes (id TEXT, fortune TEXT, length INTEGER)",
       rowsBesideUnreachedIds(),
       {atLeast(400), atLeast(800), atLeast(901), atMost(99)},
       "",
       "DROP INDEX fortunes_id;"},
      {"no index on integer ids",
       "fortunes (id INTEGER, fortune TEXT, length INTEGER)",
       rowsBesideUnreachedIds(),
       {atLeast(400), atLeast(800), atLeast(901)},
       "",
       "DROP INDEX fortunes_id;"},
      {"a collation on length that quip does not have",
       untyped,
       rowsWith("300", {{77, "5"}, {78, "'4'"}}),
       {atMost(100), atLeast(301)},
       "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, 'length)',"
       " 'length COLLATE nowhere)') WHERE name = 'fortunes';"},
  };
  TempDir dir;
  for (const HostileCase& c : cases) {
    // Each case runs without and with an index on length, each on its own file, named with the
    // prefix i or n.
    for (bool index : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (index ? ", index on length" : ", no index"));
      const std::string path = dir.file(std::string(index ? "i" : "n") + c.name + ".db");
      createFortunes(path, c.rows, index, c.table);
      if (*c.afterwards != '\0') {
        runSql(path, c.afterwards);
      }
      // The oracle reads after afterwards but before beforeSearch, so dropping fortunes_id changes
      // only what the search meets, not the expected answers.
      const std::vector<Reading> readings = readEveryNumber(path);
      if (*c.beforeSearch != '\0') {
        runSql(path, c.beforeSearch);
      }
      sqlite3* db = openQuotationStoreAt(path.c_str());
      for (const LengthFilter& filter : c.filters) {
        SCOPED_TRACE(flags(filter));
        // Every number that passes is in the set, whatever the draws, read
        // as the search narrows or in one pass over the table.
        for (bool onePass : {false, true}) {
          QuotationSet qualifying;
          char* message = nullptr;
          QualifyingSource source = QualifyingSource::kNumberRows;
          const int status =
              onePass ? queryQualifyingNumbersInOnePass(db, filter, &qualifying, &message)
                      : queryQualifyingNumbers(db, filter, &qualifying, &source, &message);
          // Narrowing must fail where it meets the failing row; the one-pass read goes on to be
          // checked.
          if (c.narrowingFails && !onePass) {
            EXPECT_NE(status, SQLITE_OK);
            releaseQueryMessage(message);
            continue;
          }
          ASSERT_EQ(status, SQLITE_OK) << (message != nullptr ? message : "");
          // Only that every passing number is in the set is checked; extra members are not tested
          // here.
          for (int number = 1; number <= kQuotationCount; ++number) {
            const Reading& r = readings[static_cast<size_t>(number)];
            if (r.rowSeen && lengthPassesFilter(filter, r.value)) {
              EXPECT_TRUE(qualifying.test(static_cast<size_t>(number)))
                  << "number " << number << (onePass ? ", in one pass" : "");
            }
          }
        }
        char* message = nullptr;
        for (unsigned seed = 1; seed <= 6; ++seed) {
          SCOPED_TRACE("seed " + std::to_string(seed));
          const int expected = oracleAnswer(readings, filter, seed);
          std::srand(seed);
          int chosen = 0;
          const int status = findQuotation(db, filter, &chosen, &message);
          if (expected == 0) {
            EXPECT_EQ(status, kNoQualifyingQuotation) << (message != nullptr ? message : "");
          } else {
            EXPECT_EQ(status, SQLITE_OK) << (message != nullptr ? message : "");
            // chosen is compared only on success, so a failing status is reported once rather than
            // twice.
            EXPECT_EQ(status == SQLITE_OK ? chosen : 0, expected);
          }
          releaseQueryMessage(message);
        }
      }
      closeQuotationStore(db);
    }
  }
}

TEST(FilteredSearch, WithoutAnIndexOnIdCostsAFewScansNotOnePerDraw) {
  // Where no index serves id == number, every length statement scans the
  // table, rows no number reaches included: the search must narrow at once
  // rather than pay a scan for each draw that misses. Its cost, in the
  // library's steps, is held to a few of one such statement's.
  TempDir dir;
  const std::string path = dir.file("fortunes.db");
  // Every 500th number has length 500 and the rest 100. The 4 × 15598 rows with text ids 't0',
  // 't1' and so on also have length 500, but no number reaches them, and without an index each
  // length statement scans them all.
  std::vector<std::string> rows =
      numberedRows([](int id) { return std::string("'q', ") + (id % 500 == 0 ? "500" : "100"); });
  for (int i = 0; i < 4 * kQuotationCount; ++i) {
    rows.push_back("('t" + std::to_string(i) + "', 'outside', 500)");
  }
  createFortunes(path, rows, true, "fortunes (id, fortune, length)");
  runSql(path, "DROP INDEX fortunes_id;");
  sqlite3* db = openQuotationStoreAt(path.c_str());
  long long steps = 0;
  // The handler runs every 100 library instructions and counts them; returning 0 lets the
  // statement go on.
  sqlite3_progress_handler(
      db, 100,
      [](void* counter) {
        ++*static_cast<long long*>(counter);
        return 0;
      },
      &steps);
  LengthReading reading;
  char* message = nullptr;
  ASSERT_EQ(queryLength(db, 7, &reading, &message), SQLITE_OK);
  // The cost of one length statement is the unit: each search must cost at most four of them.
  const long long oneStatement = steps;
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    steps = 0;
    std::srand(seed);
    int chosen = 0;
    ASSERT_EQ(findQuotation(db, atLeast(400), &chosen, &message), SQLITE_OK);
    // Only multiples of 500 have a reachable row of length 500.
    EXPECT_EQ(chosen % 500, 0);
    EXPECT_LE(steps, 4 * oneStatement) << steps << " steps, one statement " << oneStatement;
  }
  closeQuotationStore(db);
}

TEST_F(FilteredSearchTest, EndsWhenNoQuotationPassesTheFilter) {
  const struct {
    LengthFilter filter;
    std::vector<std::string> rows;
    const char* message;
  } cases[] = {
      {atLeast(500),
       {"(1, 'a', 10)", "(2, 'b', 499)"},
       "no quotation is at least 500 characters long"},
      {atMost(5), {"(1, 'a', 10)", "(2, 'b', 6)"}, "no quotation is at most 5 characters long"},
      {atLeast(1), {}, "no quotation is at least 1 character long"},
      // Only a duplicate row passes; the last row of that number does not.
      {atLeast(100),
       {"(1, 'a', 200)", "(1, 'a', 5)"},
       "no quotation is at least 100 characters long"},
      {atLeast(1),
       {"(0, 'outside', 50)", "(15599, 'outside', 50)"},
       "no quotation is at least 1 character long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    sqlite3* db = open(c.rows, true);
    std::srand(3);
    int chosen = 0;
    char* message = nullptr;
    EXPECT_EQ(findQuotation(db, c.filter, &chosen, &message), kNoQualifyingQuotation);
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, c.message);
    releaseQueryMessage(message);
    closeQuotationStore(db);
    db_ = nullptr;
    std::remove(path_.c_str());
  }
}

TEST_F(FilteredSearchTest, AnEmptySetReadThroughADamagedIndexIsConfirmedFromTheRows) {
  // The index on length is made to read as empty for the long filter: its
  // entry in the schema names the root of another table's index, of as many
  // entries, all short, so that no count can tell. The rows still hold one
  // long quotation, which the draw-by-draw search finds.
  sqlite3* db = open(rowsWith("100", {{3, "1000"}}), true);
  closeQuotationStore(db);
  runSql(path_,
         "CREATE TABLE spare (length INTEGER); INSERT INTO spare SELECT 100 FROM fortunes;"
         " CREATE INDEX spare_length ON spare (length); PRAGMA writable_schema = ON;"
         " UPDATE sqlite_schema SET rootpage = (SELECT rootpage FROM sqlite_schema WHERE name ="
         " 'spare_length') WHERE name = 'fortunes_length';");
  db_ = db = openQuotationStoreAt(path_.c_str());
  char* message = nullptr;
  QuotationSet listed;
  QualifyingSource source = QualifyingSource::kNumberRows;
  // Narrowing uses the length range and, through the damaged index, finds nothing. findQuotation
  // must not take that empty set at its word, and confirms from the rows that 3 passes.
  ASSERT_EQ(queryQualifyingNumbers(db, atLeast(1000), &listed, &source, &message), SQLITE_OK);
  ASSERT_EQ(source, QualifyingSource::kLengthRange);
  ASSERT_EQ(listed.count(), 0U) << "the damage no longer hides the row";
  int chosen = 0;
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::srand(seed);
    EXPECT_EQ(findQuotation(db, atLeast(1000), &chosen, &message), SQLITE_OK);
    EXPECT_EQ(chosen, 3);
  }
  // 1000 is below 1001, so nothing passes, and the damage must not turn that into a wrong choice.
  EXPECT_EQ(findQuotation(db, atLeast(1001), &chosen, &message), kNoQualifyingQuotation);
  EXPECT_STREQ(message, "no quotation is at least 1001 characters long");
  releaseQueryMessage(message);
}

TEST_F(FilteredSearchTest, AcceptsALengthEqualToTheThresholdEitherWay) {
  // The threshold is inclusive in both directions: 160 passes both at least 160 and at most 160.
  sqlite3* db = open({"(7, 'seven', 160)"}, false);
  for (const LengthFilter& filter : {atLeast(160), atMost(160)}) {
    std::srand(5);
    int chosen = 0;
    char* message = nullptr;
    EXPECT_EQ(findQuotation(db, filter, &chosen, &message), SQLITE_OK);
    EXPECT_EQ(chosen, 7);
  }
}

TEST_F(FilteredSearchTest, AFailingLengthQueryStopsTheSearch) {
  sqlite3* db = open({}, false);
  // The table now lacks a length column, so the length statement fails with the library's own
  // message.
  runSql(path_, "DROP TABLE fortunes; CREATE TABLE fortunes (id INTEGER, fortune TEXT);");
  int chosen = 0;
  char* message = nullptr;
  EXPECT_EQ(findQuotation(db, atLeast(1), &chosen, &message), SQLITE_ERROR);
  ASSERT_NE(message, nullptr);
  EXPECT_STREQ(message, "no such column: length");
  releaseQueryMessage(message);
  // A null handle gives SQLITE_MISUSE and leaves the message null.
  EXPECT_EQ(findQuotation(nullptr, atLeast(1), &chosen, &message), SQLITE_MISUSE);
  EXPECT_EQ(message, nullptr);
}

TEST_F(FilteredSearchTest, LengthsOfTheWrongTypeCostNoStatementEach) {
  // Text lengths are listed once and read as the length statement reads
  // them, so past the first draws none of them costs a statement of its own.
  sqlite3* db = open(numberedRows([](int) { return std::string("'q', 'long'"); }), false);
  int statements = 0;
  // Every statement the connection starts is counted through the trace hook.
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
  EXPECT_EQ(findQuotation(db, atLeast(160), &chosen, &message), kNoQualifyingQuotation);
  releaseQueryMessage(message);
  // A probe for each miss until the set is narrowed, then the count of the id
  // ranges and the read of the numbers' rows, which rules every number out;
  // and the BEGIN and COMMIT of the search's one read transaction.
  EXPECT_EQ(statements, kMissesBeforeNarrowing + 2 + 2);
}

TEST_F(FilteredSearchTest, TheSearchEndsItsReadTransactionAndLeavesTheCallersOpen) {
  // The search reads in one transaction of its own, and ends it whatever the
  // outcome, so that no lock outlives it; inside the caller's transaction it
  // neither starts one nor ends the caller's.
  const struct {
    const char* name;
    bool callersTransaction;
    bool failingLength;
    int status;
    int chosen;
  } cases[] = {
      {"found", false, false, SQLITE_OK, 7},
      {"found, inside the caller's", true, false, SQLITE_OK, 7},
      {"a failing length query", false, true, SQLITE_ERROR, 0},
      {"a failing one, inside the caller's", true, true, SQLITE_ERROR, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("fortunes.db");
    createFortunes(path, {"(7, 'seven', 300)"});
    if (c.failingLength) {
      // The statement compiles, so the transaction begins; reading the row fails.
      runSql(path,
             "DROP TABLE fortunes; CREATE VIEW fortunes AS SELECT 7 AS id, 'seven' AS fortune,"
             " abs(-9223372036854775808) AS length");
    }
    sqlite3* db = openQuotationStoreAt(path.c_str());
    if (c.callersTransaction) {
      ASSERT_EQ(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    std::srand(3);
    int chosen = 0;
    char* message = nullptr;
    EXPECT_EQ(findQuotation(db, atLeast(160), &chosen, &message), c.status);
    if (c.failingLength) {
      EXPECT_STREQ(message, "integer overflow");
    }
    releaseQueryMessage(message);
    EXPECT_EQ(chosen, c.chosen);
    // A transaction is open after the search only where the caller opened one.
    EXPECT_EQ(sqlite3_get_autocommit(db) == 0, c.callersTransaction);
    if (!c.callersTransaction) {
      // No shared lock is left: another connection can write at once.
      runSql(path, "CREATE TABLE written (x)");
    }
    closeQuotationStore(db);
  }
}

}  // namespace
