/*
 * Tests checkDatabase. Each case builds a conforming fortunes database in a fresh temporary
 * directory, runs one breaking SQL script on it, opens it read-only and checks the report. The
 * report's problems and warnings must match the expected strings exactly. Each problem is first
 * flattened by describe, so one string pins the finding's text, whether its count is a lower
 * bound, the count and its examples. Two more tests cover ids stored as text far outside the
 * numbers, and files that are not a database or do not exist.
 */
#include "collection_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sqlite_rows.h"
#include "test_support.h"

namespace {

// A conforming collection: every number once, lengths right, indexed.
std::string conformingSql() {
  // The recursive query yields i from 1 to 15598, giving each row the text 'Text i' and the length
  // SQLite's length() reports for it, so id 12 gets 'Text 12' and 7. The breakage is appended
  // after COMMIT, so it always acts on the finished, indexed database.
  std::string sql =
      "BEGIN; CREATE TABLE fortunes (id INTEGER, fortune TEXT, length INTEGER);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 15598)"
      " INSERT INTO fortunes SELECT i, 'Text ' || i, length('Text ' || i) FROM n;"
      "CREATE INDEX fortunes_length ON fortunes (length); COMMIT;";
  return sql;
}

// An empty breakage leaves the conforming database, which must produce neither problems nor
// warnings.
struct CheckCase {
  const char* name;
  std::string breakage;  // SQL run on the conforming database
  std::vector<std::string> problems;
  std::vector<std::string> warnings;
};

// Example: what "missing numbers", count 3 and examples 5, 6 and 15598 give "missing numbers 3 [5]
// [6] [15598]". countIsLeast inserts "at least" where the count is only a lower bound.
std::string describe(const CheckFinding& finding) {
  std::string text =
      finding.what + (finding.countIsLeast ? " at least " : " ") + std::to_string(finding.count);
  for (const std::string& example : finding.examples) {
    text += " [" + example + "]";
  }
  return text;
}

TEST(CheckDatabase, FindsEachKindOfFault) {
  // In the length column, declared INTEGER, the text '6' is stored as the integer 6 and matches
  // 'Text 3' (6 characters), so only 99 and 6.5 are wrong. In the extra-columns case, '12' and '
  // 1' likewise become 12 and 1 and duplicate those numbers, while the warning counts six unread
  // rows but lists only five. The partial index lacks rows 1 to 15590, yet its count is reported
  // as "at least 100" with five examples.
  const CheckCase cases[] = {
      {"conforming", "", {}, {}},
      {"no table", "DROP TABLE fortunes;", {"no table fortunes 1"}, {}},
      {"view instead of a table",
       "ALTER TABLE fortunes RENAME TO t; CREATE VIEW fortunes AS SELECT * FROM t;",
       {"fortunes is a view, not a table 1"},
       {}},
      {"missing column",
       "DROP INDEX fortunes_length; ALTER TABLE fortunes DROP COLUMN length;",
       {"missing columns 1 [length]"},
       {}},
      {"missing numbers",
       "DELETE FROM fortunes WHERE id IN (5, 6, 15598);",
       {"missing numbers 3 [5] [6] [15598]"},
       {}},
      {"duplicates",
       "INSERT INTO fortunes VALUES (7, 'x', 1), (7, 'y', 1), (9, 'z', 1);",
       {"numbers with more than one row 2 [7 (3 rows)] [9 (2 rows)]"},
       {}},
      {"NULLs",
       "UPDATE fortunes SET fortune = NULL WHERE id = 3; "
       "UPDATE fortunes SET length = NULL WHERE id IN (4, 8);",
       {"NULL fortune 1 [3]", "NULL length 2 [4] [8]"},
       {}},
      {"wrong lengths",
       "UPDATE fortunes SET length = 99 WHERE id = 2;"
       "UPDATE fortunes SET length = '6' WHERE id = 3;"
       "UPDATE fortunes SET length = 6.5 WHERE id = 4;",
       {"length not the text's length in characters 2 [2 (99, text has 6)] [4 (6.5, text has 6)]"},
       {}},
      {"no index",
       "DROP INDEX fortunes_length;",
       {},
       {"no index on length: quip -l and -s are slower when few match"}},
      {"extra columns are fine, rows quip never reads are named",
       "ALTER TABLE fortunes ADD COLUMN extra; INSERT INTO fortunes VALUES (0, 'a', 1, 2), "
       "(15599, 'b', 1, 2), (-7, 'c', 1, 2), (2.5, 'd', 1, 2), ('12', 'e', 1, 2),"
       " (NULL, 'f', 1, 2), (' 1', 'g', 1, 2), ('x', 'h', 1, 2);",
       {"numbers with more than one row 2 [1 (2 rows)] [12 (2 rows)]"},
       {"6 rows that quip never reads (no \"id == N\" for N from 1 to 15598 finds them), e.g. "
        "id 0, id 15599, id -7, id 2.5, id NULL"}},
      {"ids as text, compared as text",
       "CREATE TABLE t (id TEXT, fortune TEXT, length INTEGER); INSERT INTO t SELECT * FROM "
       "fortunes; DROP TABLE fortunes; ALTER TABLE t RENAME TO fortunes;"
       " INSERT INTO fortunes VALUES ('0', 'a', 1), (' 12', 'b', 1), ('12.0', 'c', 1),"
       " ('100000', 'd', 1), ('1000000', 'e', 1), ('4294967297', 'f', 1),"
       " (x'3132', 'g', 1), ('" +
           std::string(30, '7') +
           "', 'h', 1);"
           " CREATE INDEX fortunes_length ON fortunes (length);",
       {},
       {"8 rows that quip never reads (no \"id == N\" for N from 1 to 15598 finds them), e.g. "
        "id '0', id ' 12', id '12.0', id '100000', id '1000000'"}},
      {"an index that lacks rows of the table",
       "DROP INDEX fortunes_length;"
       " CREATE INDEX fortunes_length ON fortunes (length) WHERE id > 15590;"
       " PRAGMA writable_schema = ON; UPDATE sqlite_master"
       " SET sql = 'CREATE INDEX fortunes_length ON fortunes (length)'"
       " WHERE name = 'fortunes_length';",
       {"index fortunes_length disagrees with the table at least 100 [row 1 missing] [row 2 "
        "missing] [row 3 missing] [row 4 missing] [row 5 missing]"},
       {}},
      {"a trigger and a column named fortunes change nothing",
       "CREATE TABLE t (fortunes); CREATE TRIGGER fortunes AFTER INSERT ON t BEGIN SELECT 1;"
       " END;",
       {},
       {}},
  };
  for (const CheckCase& c : cases) {
    // All cases share one loop, so the trace names the failing case.
    SCOPED_TRACE(c.name);
    // A new directory per case keeps one case's breakage out of the next case's database.
    TempDir dir;
    const std::string path = dir.file("fortunes.db");
    runSql(path, conformingSql() + c.breakage);
    sqlite3* db = nullptr;
    ASSERT_TRUE(openReadOnly(path, &db).ok());
    CheckReport report;
    // ok() only says the check ran; faults in the data are expected in the report, not in the
    // status.
    ASSERT_TRUE(checkDatabase(db, path, &report).ok());
    // The handle is closed before the comparisons, since a failed EXPECT does not leave the loop.
    sqlite3_close(db);
    std::vector<std::string> problems;
    for (const CheckFinding& finding : report.problems) {
      problems.push_back(describe(finding));
    }
    EXPECT_EQ(problems, c.problems);
    EXPECT_EQ(report.warnings, c.warnings);
  }
}

// Ids stored as text, far beyond the numbers or beyond 32 bits, are counted
// against no number (this once wrote past the counts).
TEST(CheckDatabase, StoredIdsNeverIndexMemory) {
  TempDir dir;
  const std::string path = dir.file("fortunes.db");
  // The ids are stored as text. Only '1' matches a number, and the line feed before thirty eights
  // shows up in the warning as '?' followed by 23 eights and "...", so long or unprintable ids are
  // cut.
  runSql(path,
         "CREATE TABLE fortunes (id TEXT, fortune TEXT, length INTEGER);"
         "INSERT INTO fortunes VALUES (1, 'One', 3), ('100000', 'x', 1), ('1000000', 'y', 1),"
         " ('4294967297', 'z', 1), (char(10) || '" +
             std::string(30, '8') +
             "', 'u', 1),"
             " ('99999999999999999999', 'v', 1);");
  sqlite3* db = nullptr;
  ASSERT_TRUE(openReadOnly(path, &db).ok());
  CheckReport report;
  ASSERT_TRUE(checkDatabase(db, path, &report).ok());
  sqlite3_close(db);
  // Only the row with id '1' is counted as a quotation.
  EXPECT_EQ(report.quotations, 1);
  // None of the far-away ids may be counted against a number as a duplicate.
  for (const CheckFinding& finding : report.problems) {
    EXPECT_NE(finding.what, "numbers with more than one row");
  }
  ASSERT_FALSE(report.warnings.empty());
  EXPECT_EQ(report.warnings[0],
            "5 rows that quip never reads (no \"id == N\" for N from 1 to 15598 finds them), "
            "e.g. id '100000', id '1000000', id '4294967297', id '?" +
                std::string(23, '8') +
                "...', "
                "id '99999999999999999999'");
}

TEST(CheckDatabase, ReportsWhatItCannotRead) {
  TempDir dir;
  const std::string garbage = dir.file("garbage.db");
  std::FILE* file = std::fopen(garbage.c_str(), "wb");
  // The text is long enough to fill a header, and the open succeeds because SQLite reads nothing
  // on open. The failure therefore has to come from checkDatabase's first read.
  std::fputs("this is not a database, only some text that is long enough to have a header", file);
  std::fclose(file);
  sqlite3* db = nullptr;
  ASSERT_TRUE(openReadOnly(garbage, &db).ok());
  CheckReport report;
  const ToolStatus status = checkDatabase(db, garbage, &report);
  sqlite3_close(db);
  EXPECT_EQ(status.exitStatus, kExitFailure);
  // The message is the path followed by the library's own error text.
  EXPECT_EQ(status.message, garbage + ": cannot read the database: file is not a database");

  // Opening a missing file must fail and leave the handle null.
  const ToolStatus missing = openReadOnly(dir.file("missing.db"), &db);
  EXPECT_EQ(missing.exitStatus, kExitFailure);
  EXPECT_EQ(db, nullptr);
  // A read-only open must not create the missing file, so only garbage.db remains in the
  // directory.
  EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"garbage.db"});
}

}  // namespace
