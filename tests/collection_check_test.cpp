#include "collection_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sqlite_rows.h"
#include "test_support.h"

namespace {

// A conforming collection: every number once, lengths right, indexed.
std::string conformingSql() {
  std::string sql =
      "BEGIN; CREATE TABLE fortunes (id INTEGER, fortune TEXT, length INTEGER);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 15598)"
      " INSERT INTO fortunes SELECT i, 'Text ' || i, length('Text ' || i) FROM n;"
      "CREATE INDEX fortunes_length ON fortunes (length); COMMIT;";
  return sql;
}

struct CheckCase {
  const char* name;
  std::string breakage;  // SQL run on the conforming database
  std::vector<std::string> problems;
  std::vector<std::string> warnings;
};

std::string describe(const CheckFinding& finding) {
  std::string text = finding.what + " " + std::to_string(finding.count);
  for (const std::string& example : finding.examples) {
    text += " [" + example + "]";
  }
  return text;
}

TEST(CheckDatabase, FindsEachKindOfFault) {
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
      {"extra rows and columns are fine",
       "ALTER TABLE fortunes ADD COLUMN extra; INSERT INTO fortunes VALUES (0, 'a', 1, 2), "
       "(15599, 'b', 1, 2);",
       {},
       {}},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("fortunes.db");
    runSql(path, conformingSql() + c.breakage);
    sqlite3* db = nullptr;
    ASSERT_TRUE(openReadOnly(path, &db).ok());
    CheckReport report;
    ASSERT_TRUE(checkDatabase(db, path, &report).ok());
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
  runSql(path,
         "CREATE TABLE fortunes (id TEXT, fortune TEXT, length INTEGER);"
         "INSERT INTO fortunes VALUES (1, 'One', 3), ('100000', 'x', 1), ('1000000', 'y', 1),"
         " ('4294967297', 'z', 1), ('-4294967295', 'w', 1), ('99999999999999999999', 'v', 1);");
  sqlite3* db = nullptr;
  ASSERT_TRUE(openReadOnly(path, &db).ok());
  CheckReport report;
  ASSERT_TRUE(checkDatabase(db, path, &report).ok());
  sqlite3_close(db);
  EXPECT_EQ(report.quotations, 1);
  for (const CheckFinding& finding : report.problems) {
    EXPECT_NE(finding.what, "numbers with more than one row");
  }
}

TEST(CheckDatabase, ReportsWhatItCannotRead) {
  TempDir dir;
  const std::string garbage = dir.file("garbage.db");
  std::FILE* file = std::fopen(garbage.c_str(), "wb");
  std::fputs("this is not a database, only some text that is long enough to have a header", file);
  std::fclose(file);
  sqlite3* db = nullptr;
  ASSERT_TRUE(openReadOnly(garbage, &db).ok());
  CheckReport report;
  const ToolStatus status = checkDatabase(db, garbage, &report);
  sqlite3_close(db);
  EXPECT_EQ(status.exitStatus, kExitFailure);
  EXPECT_EQ(status.message, garbage + ": cannot read the database: file is not a database");

  const ToolStatus missing = openReadOnly(dir.file("missing.db"), &db);
  EXPECT_EQ(missing.exitStatus, kExitFailure);
  EXPECT_EQ(db, nullptr);
  EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"garbage.db"});
}

}  // namespace
