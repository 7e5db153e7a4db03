/*
 * Checks two things about the fortunes table. First, that the SQL expression from
 * reachingNumberSql picks out the same rows that quip's per-number statements return, across many
 * id values and column declarations. Second, that readFortunesShape, kindFault and
 * requireFortunesTable judge what stands under the name fortunes. For the first, fill builds a
 * table from a Layout and kIds, giving each row the fortune "row i". Two collectors then turn the
 * queries into maps from that fortune to the numbers reaching it. The tests compare those maps, or
 * map kIds entries back to fortunes through fortuneOf.
 */
#include "fortunes_table.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "contract.h"
#include "sqlite_rows.h"
#include "test_support.h"

namespace {

// Ids of every storage class, inside, at and beyond the numbers' edges, as
// SQL expressions; each goes into a row of its own.
const std::vector<std::string> kIds = {
    "12",
    "1",
    "15598",
    "15599",
    "0",
    "-7",
    "99999",
    "2.5",
    "12.0",
    "14.0000000000000001",
    "1.0000000000000002",
    "1e300",
    "-1e300",
    "4294967297",
    "9223372036854775807",
    "-9223372036854775808",
    "'13'",
    "' 14'",
    "'15 '",
    "'016'",
    "'+17'",
    "'18.0'",
    "'1.9e1'",
    "'2e1'",
    "'x21'",
    "'22abc'",
    "'15598'",
    "'  15597  '",
    "'100000'",
    "'1000000'",
    "'4294967299'",
    "'99999999999999999999'",
    "'23' || char(0)",
    "x'3234'",
    "CAST('25' AS BLOB)",
    "NULL",
};

// Declarations of fortunes (with the row values they take) whose id
// compares in every way the library knows.
struct Layout {
  const char* name;
  const char* table;
  // Empty means no index; fill still passes it to sqlite3_exec, which treats an empty string as no
  // statements and returns SQLITE_OK.
  const char* index = "";
};

// The two generated layouts have no id column that takes inserts, so fill writes the id into raw
// and the declared id column derives from it.
const Layout kLayouts[] = {
    {"INTEGER PRIMARY KEY", "CREATE TABLE fortunes (id INTEGER PRIMARY KEY, fortune, length)"},
    {"INTEGER", "CREATE TABLE fortunes (id INTEGER, fortune, length)"},
    {"INTEGER, indexed", "CREATE TABLE fortunes (id INTEGER, fortune, length)",
     "CREATE INDEX i ON fortunes (id)"},
    {"NUMERIC", "CREATE TABLE fortunes (id NUMERIC, fortune, length)"},
    {"REAL", "CREATE TABLE fortunes (id REAL, fortune, length)"},
    {"TEXT", "CREATE TABLE fortunes (id TEXT, fortune, length)"},
    {"TEXT, indexed", "CREATE TABLE fortunes (id TEXT, fortune, length)",
     "CREATE INDEX i ON fortunes (id)"},
    {"VARCHAR", "CREATE TABLE fortunes (id VARCHAR(8), fortune, length)"},
    {"TEXT COLLATE NOCASE", "CREATE TABLE fortunes (id TEXT COLLATE NOCASE, fortune, length)"},
    {"TEXT COLLATE RTRIM", "CREATE TABLE fortunes (id TEXT COLLATE RTRIM, fortune, length)"},
    {"TEXT, index in another collation", "CREATE TABLE fortunes (id TEXT, fortune, length)",
     "CREATE INDEX i ON fortunes (id COLLATE RTRIM)"},
    {"BLOB", "CREATE TABLE fortunes (id BLOB, fortune, length)"},
    {"no type", "CREATE TABLE fortunes (id, fortune, length)"},
    {"no type, indexed", "CREATE TABLE fortunes (id, fortune, length)",
     "CREATE INDEX i ON fortunes (id)"},
    {"STRICT ANY", "CREATE TABLE fortunes (id ANY, fortune ANY, length ANY) STRICT"},
    {"STRICT TEXT", "CREATE TABLE fortunes (id TEXT, fortune ANY, length ANY) STRICT"},
    {"STRICT INTEGER", "CREATE TABLE fortunes (id INTEGER, fortune ANY, length ANY) STRICT"},
    {"TEXT WITHOUT ROWID",
     "CREATE TABLE fortunes (id TEXT PRIMARY KEY, fortune, length) WITHOUT ROWID"},
    {"NUMERIC WITHOUT ROWID",
     "CREATE TABLE fortunes (id NUMERIC PRIMARY KEY, fortune, length) WITHOUT ROWID"},
    {"generated TEXT",
     "CREATE TABLE fortunes (raw, fortune, length, id TEXT GENERATED ALWAYS AS (raw))"},
    {"generated, no type",
     "CREATE TABLE fortunes (raw, fortune, length, id GENERATED ALWAYS AS (raw) STORED)"},
};

// Opens a new database in memory (the comparisons are the same as in a
// file, without a lock for each of the many statements).
sqlite3* openNew() {
  sqlite3* db = nullptr;
  // The failure is recorded without stopping, so a loop over layouts still reports the others.
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  return db;
}

// Fills the layout with one row per id it takes, the fortune naming the id.
void fill(sqlite3* db, const Layout& layout) {
  ASSERT_EQ(sqlite3_exec(db, layout.table, nullptr, nullptr, nullptr), SQLITE_OK);
  // A generated column cannot be inserted into directly, so a table naming raw takes the id there
  // instead.
  const bool generated = std::string(layout.table).find("raw") != std::string::npos;
  for (size_t i = 0; i < kIds.size(); ++i) {
    // For i = 3 this inserts id 15599 with fortune 'row 3'; fortuneOf relies on that
    // index-to-fortune pairing, and length is always 1.
    const std::string sql = std::string("INSERT INTO fortunes (") + (generated ? "raw" : "id") +
                            ", fortune, length) VALUES (" + kIds[i] + ", 'row " +
                            std::to_string(i) + "', 1)";
    // A STRICT or key column refuses some ids; those rows are not there.
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  // Runs after the inserts, so the index is built over the rows that were accepted.
  ASSERT_EQ(sqlite3_exec(db, layout.index, nullptr, nullptr, nullptr), SQLITE_OK);
}

// For each row (by its fortune), the numbers whose statement, sent as quip
// sends it, returns that row.
std::map<std::string, std::set<int>> reachedByQuipsStatement(sqlite3* db) {
  std::map<std::string, std::set<int>> reached;
  // Each number runs as its own statement, so a row can collect several numbers here. The
  // expression gives at most one per row, so equal maps also show that no row is reached by two
  // numbers.
  for (int number = 1; number <= kQuotationCount; ++number) {
    // The number goes in as decimal digits, an integer literal, the same way for every layout.
    const std::string sql = kFortuneQueryPrefix + std::to_string(number);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      // Keyed by the first column's text; it has to be the fortune for this map to compare equal
      // with the expression's map.
      reached[columnText(statement, 0)].insert(number);
    }
    // Finalized before the next number is prepared on the same connection.
    sqlite3_finalize(statement);
  }
  return reached;
}

// For each row, the number that reachingNumberSql names, if any.
std::map<std::string, std::set<int>> reachedByTheExpression(sqlite3* db, int* rows) {
  std::map<std::string, std::set<int>> reached;
  *rows = 0;
  std::string message;
  // The message pointer lets a failed query's error text be streamed after the expectation below.
  EXPECT_EQ(forEachRow(
                db, "SELECT fortune, " + reachingNumberSql() + " FROM fortunes",
                [&](sqlite3_stmt* row) {
                  // Counts every row, reached or not, so the caller can tell how many inserts
                  // survived.
                  ++*rows;
                  // NULL means no number reaches the row, and it stays out of the map, just as an
                  // unreached row never appears in the statement-driven map.
                  if (sqlite3_column_type(row, 1) != SQLITE_NULL) {
                    reached[columnText(row, 0)].insert(sqlite3_column_int(row, 1));
                  }
                  return true;
                },
                &message),
            SQLITE_OK)
      << message;
  return reached;
}

// Maps a kIds entry, written exactly as in kIds, back to the fortune fill gave its row. An unknown
// id fails the test and yields an empty string, which matches no row.
std::string fortuneOf(const std::string& id) {
  for (size_t i = 0; i < kIds.size(); ++i) {
    if (kIds[i] == id) {
      return "row " + std::to_string(i);
    }
  }
  ADD_FAILURE() << "no row for " << id;
  return "";
}

// The expression reaches exactly the rows that quip's own statements do,
// for every number, under every affinity and collation of id.
TEST(ReachingNumber, NamesTheRowsQuipsStatementsReturn) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    sqlite3* db = openNew();
    fill(db, layout);
    int rows = 0;
    // Rows no number reaches are absent from both maps, so they compare equal by being missing.
    const auto expected = reachedByQuipsStatement(db);
    EXPECT_EQ(reachedByTheExpression(db, &rows), expected);
    // Guards against a vacuous pass: if a layout refused most inserts, both maps could be near
    // empty and still equal.
    EXPECT_GE(rows, 10);
    sqlite3_close(db);
  }
}

// A few of those answers spelled out: what the column's affinity makes of
// a text or a real id.
TEST(ReachingNumber, FollowsTheColumnsAffinity) {
  const struct {
    const char* table;
    // Entries of kIds, spelled as there, whose rows some number reaches; 15598 is expected while
    // 15599, 0 and -7 are not.
    std::vector<std::string> reachedIds;
  } cases[] = {
      {"CREATE TABLE fortunes (id INTEGER, fortune, length)",
       // Text that looks like a number is stored as one.
       {"12", "1", "15598", "12.0", "14.0000000000000001", "'13'", "' 14'", "'15 '", "'016'",
        "'+17'", "'18.0'", "'1.9e1'", "'2e1'", "'15598'", "'  15597  '"}},
      {"CREATE TABLE fortunes (id TEXT, fortune, length)",
       // The number is compared as its digits.
       {"12", "1", "15598", "'13'", "'15598'"}},
      {"CREATE TABLE fortunes (id TEXT COLLATE RTRIM, fortune, length)",
       {"12", "1", "15598", "'13'", "'15 '", "'15598'"}},
      {"CREATE TABLE fortunes (id, fortune, length)",
       // Without affinity, text never equals a number.
       {"12", "1", "15598", "12.0", "14.0000000000000001"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    sqlite3* db = openNew();
    // No name and no index: only the table is created before the rows go in.
    fill(db, {"", c.table});
    std::set<std::string> expected;
    for (const std::string& id : c.reachedIds) {
      expected.insert(fortuneOf(id));
    }
    int rows = 0;
    std::set<std::string> reached;
    // Only which rows are reached is compared here; which number reaches each was already checked
    // against quip's statements in the test above.
    for (const auto& [fortune, numbers] : reachedByTheExpression(db, &rows)) {
      reached.insert(fortune);
    }
    EXPECT_EQ(reached, expected);
    sqlite3_close(db);
  }
}

// kindFault looks only at what kind of object carries the name, so a table lacking columns has no
// kind fault while requireFortunesTable still refuses it. Triggers and indexes named fortunes
// never count, and names match in any letter case.
TEST(FortunesShape, OnlyATableOrViewStandsUnderTheName) {
  const struct {
    const char* name;
    const char* sql;
    std::string fault;    // kindFault
    std::string refusal;  // requireFortunesTable's message, after "x.db: "
  } cases[] = {
      {"a table", "CREATE TABLE fortunes (id, fortune, length);", "", ""},
      {"names in another case", "CREATE TABLE FORTUNES (ID, Fortune, LENGTH);", "", ""},
      {"a generated column", "CREATE TABLE fortunes (id, fortune, length AS (length(fortune)));",
       "", ""},
      {"a trigger named fortunes on another table",
       "CREATE TABLE fortunes (id, fortune, length); CREATE TABLE t (x);"
       " CREATE TRIGGER fortunes AFTER INSERT ON t BEGIN SELECT 1; END;",
       "", ""},
      {"a trigger named FORTUNES on the table itself",
       "CREATE TABLE Fortunes (id, fortune, length); CREATE TABLE t (x);"
       " CREATE TRIGGER FORTUNES AFTER INSERT ON fortunes BEGIN INSERT INTO t VALUES (1); END;",
       "", ""},
      {"only an index named fortunes", "CREATE TABLE t (x); CREATE INDEX fortunes ON t (x);",
       "no table fortunes", "no table fortunes (quip-db check tells more)"},
      {"nothing", "CREATE TABLE t (x);", "no table fortunes",
       "no table fortunes (quip-db check tells more)"},
      {"only a trigger named fortunes",
       "CREATE TABLE t (x); CREATE TRIGGER fortunes AFTER INSERT ON t BEGIN SELECT 1; END;",
       "no table fortunes", "no table fortunes (quip-db check tells more)"},
      {"a view", "CREATE TABLE t (id, fortune, length); CREATE VIEW fortunes AS SELECT * FROM t;",
       "fortunes is a view, not a table", "fortunes is a view, not a table"},
      {"a virtual table", "CREATE VIRTUAL TABLE fortunes USING fts5 (id, fortune, length);",
       "fortunes is a virtual table, not a table", "fortunes is a virtual table, not a table"},
      {"two columns missing", "CREATE TABLE fortunes (id, text);", "",
       "the table fortunes has no column fortune"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("x.db");
    // Each case builds its own file in a fresh directory, so no case sees another's schema.
    runSql(path, c.sql);
    sqlite3* db = nullptr;
    ASSERT_TRUE(openReadOnly(path, &db).ok());
    FortunesShape shape;
    ASSERT_TRUE(readFortunesShape(db, path, &shape).ok());
    EXPECT_EQ(kindFault(shape), c.fault);
    const ToolStatus status = requireFortunesTable(db, path);
    // A refusal is the path, a colon and a space, then the message, e.g. "dir/x.db: no table
    // fortunes"; an accepted table gives an empty message.
    EXPECT_EQ(status.message, c.refusal.empty() ? "" : path + ": " + c.refusal);
    // The exit status follows the message: failure exactly when there is a refusal.
    EXPECT_EQ(status.exitStatus, c.refusal.empty() ? kExitOk : kExitFailure);
    sqlite3_close(db);
  }
}

TEST(FortunesShape, NamesTheMissingColumnsInTheContractsOrder) {
  TempDir dir;
  const std::string path = dir.file("x.db");
  // Both contract columns are missing and the existing columns are declared in another order, so
  // the expected order fortune then length can only come from the contract.
  runSql(path, "CREATE TABLE fortunes (text, id);");
  sqlite3* db = nullptr;
  ASSERT_TRUE(openReadOnly(path, &db).ok());
  FortunesShape shape;
  ASSERT_TRUE(readFortunesShape(db, path, &shape).ok());
  EXPECT_EQ(shape.kind, FortunesKind::kTable);
  EXPECT_EQ(shape.missingColumns, (std::vector<std::string>{"fortune", "length"}));
  sqlite3_close(db);
}

}  // namespace
