// quip against databases that are broken in every way we could think of: each
// run ends with a right quotation or exactly one error line, and the file is
// left as it was, with nothing beside it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "contract.h"
#include "test_support.h"

namespace {

// Every row holds this text, whose 15 characters match the length 15 that validDatabaseSql stores.
const char* const kText = "Same quotation.";

// 15598 numbers, one text, built the way quip-db builds.
std::string validDatabaseSql() {
  // One transaction creates the table, fills ids 1 to kQuotationCount through a recursive CTE with
  // kText and length 15, then adds the length index.
  return std::string("BEGIN; ") + kCanonicalSchema +
         "; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(kQuotationCount) + ") INSERT INTO fortunes SELECT i, '" + kText +
         "', 15 FROM n; " + kLengthIndexSchema + "; COMMIT;";
}

// Builds the database in a scratch directory and returns its bytes, so each case can start from an
// intact copy and damage only that copy.
std::string validDatabaseBytes() {
  TempDir dir;
  runSql(dir.file("db"), validDatabaseSql());
  return readFile(dir.file("db"));
}

// An empty quotations set means that only a single error line counts as a sound end.
struct BrokenCase {
  std::string name;
  std::string bytes;                 // the file's content, unless sql is set
  std::string sql;                   // run on an empty file to make it
  std::set<std::string> quotations;  // outputs that are right for a run that succeeds
};

std::vector<BrokenCase> brokenCases() {
  std::vector<BrokenCase> cases;
  const std::string valid = validDatabaseBytes();
  const std::set<std::string> same = {std::string(kText) + "\n"};
  // A fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(1913);
  std::string noise(8192, '\0');
  for (char& byte : noise) {
    byte = static_cast<char>(random() & 0xFF);
  }
  cases.push_back({"random bytes", noise, "", {}});
  // The first 100 bytes of an SQLite file are its header, so this file has a header and nothing
  // after it.
  cases.push_back({"header only", valid.substr(0, 100), "", {}});
  // Cuts fall right at 4096 and one byte past it, at fractions of the file and near its end; a cut
  // may still leave the needed pages, so the quotation is as right as an error.
  for (const size_t cut :
       {size_t{1}, size_t{50}, size_t{512}, size_t{1024}, size_t{4096}, size_t{4097}, size_t{8192},
        valid.size() / 3, valid.size() / 2, valid.size() - 4096, valid.size() - 1}) {
    cases.push_back(
        {"valid database cut at " + std::to_string(cut), valid.substr(0, cut), "", same});
  }
  // Starting at offset 100 leaves the header alone; every 997th byte after it is XORed with 0x5A,
  // which always changes it.
  std::string flipped = valid;
  for (size_t i = 100; i < flipped.size(); i += 997) {
    flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
  }
  cases.push_back({"bytes flipped all through", flipped, "", same});
  // The text 'long' in length reads as 0 through parseStoredLength's atol-style rules, while
  // fortune keeps the integer 42, which prints as "42".
  cases.push_back({"wrong column types",
                   "",
                   "CREATE TABLE fortunes (id TEXT, fortune BLOB, length TEXT);"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                   "15598) INSERT INTO fortunes SELECT i, 42, 'long' FROM n;",
                   {"42\n"}});
  // A NULL fortune prints as an empty line, and a NULL length counts as no row for the length
  // statement.
  cases.push_back({"NULLs everywhere",
                   "",
                   "CREATE TABLE fortunes (id, fortune, length);"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                   "15598) INSERT INTO fortunes SELECT i, NULL, NULL FROM n;",
                   {"\n"}});
  // Only id 1 exists: -l finds it, since 200 is at least 160, while a plain draw almost always
  // names a missing id, whose query prints nothing and still succeeds.
  cases.push_back({"a view instead of a table",
                   "",
                   "CREATE TABLE t (id INTEGER PRIMARY KEY, fortune TEXT, length INTEGER);"
                   "INSERT INTO t VALUES (1, 'Seen through a view.', 200);"
                   "CREATE VIEW fortunes AS SELECT id, fortune, length FROM t;",
                   {"Seen through a view.\n", ""}});
  // 5 * 1024 * 1024 = 5242880, the same count that printf('%.*c', ...) gives row 7 in the SQL
  // below.
  const std::string huge(size_t{5} * 1024 * 1024, 'x');
  // Row 7 is the only one at or above the default threshold of 160, so -l prints the huge text and
  // a plain run almost always prints "short".
  cases.push_back({"a quotation of several MiB",
                   "",
                   "CREATE TABLE fortunes (id INTEGER PRIMARY KEY, fortune TEXT, length INTEGER);"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                   "15598) INSERT INTO fortunes SELECT i, CASE i WHEN 7 THEN printf('%.*c', "
                   "5242880, 'x') ELSE 'short' END, CASE i WHEN 7 THEN 5242880 ELSE 5 END FROM n;",
                   {"short\n", huge + "\n"}});
  // The bytes are stored as TEXT without any check, and the expected output is those same bytes;
  // length 300 lets -l accept every row.
  cases.push_back({"text that is not UTF-8",
                   "",
                   "CREATE TABLE fortunes (id INTEGER PRIMARY KEY, fortune TEXT, length INTEGER);"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                   "15598) INSERT INTO fortunes SELECT i, CAST(x'fffe41c3' AS TEXT), 300 FROM n;",
                   {"\xff\xfe\x41\xc3\n"}});
  return cases;
}

// rfind with position 0 tests for the prefix; the only line feed must be the last character, so
// two error lines fail.
bool isOneErrorLine(const RunResult& result) {
  return result.exitStatus == 1 && result.output.rfind("Error: ", 0) == 0 &&
         result.output.find('\n') == result.output.size() - 1;
}

// Besides the output, a sound end means no timeout, no signal and nothing on standard error.
void expectSoundEnd(const RunResult& result, const std::set<std::string>& quotations) {
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.errors, "");
  const bool rightQuotation = result.exitStatus == 0 && quotations.count(result.output) > 0;
  EXPECT_TRUE(rightQuotation || isOneErrorLine(result))
      << "status " << result.exitStatus << ", output: " << result.output.substr(0, 200);
}

// Each case runs plain and with -l in a fresh directory; the unchanged bytes and the lone
// directory entry show that quip wrote nothing and left no journal or other file beside it.
TEST(BrokenDatabase, EndsSoundlyAndLeavesTheFileAlone) {
  for (const BrokenCase& c : brokenCases()) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"quip"}, std::vector<std::string>{"quip", "-l"}}) {
      SCOPED_TRACE(c.name + (args.size() > 1 ? ", -l" : ", plain"));
      TempDir dir;
      const std::string path = dir.file("fortunes.db");
      // An empty sql means that the bytes are written as they are; otherwise the library builds
      // the file.
      if (c.sql.empty()) {
        writeFile(path, c.bytes);
      } else {
        runSql(path, c.sql);
      }
      const std::string before = readFile(path);
      expectSoundEnd(runQuip(dir.path(), args), c.quotations);
      EXPECT_EQ(readFile(path), before);
      EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"fortunes.db"});
    }
  }
}

// The number of rows that sql counts in the database at path.
long long countRows(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  long long count = -1;
  sqlite3_exec(
      db, sql,
      [](void* out, int, char** values, char**) {
        *static_cast<long long*>(out) = std::atoll(values[0]);
        return 0;
      },
      &count, nullptr);
  sqlite3_close(db);
  return count;
}

TEST(BrokenDatabase, ADamagedIndexOnLengthHidesNoQuotation) {
  // Two bytes of the index entry (1000, 3) are changed to read (15, 3):
  // through the index no quotation is that long, while the rows, which the
  // length statement reads, hold one.
  TempDir dir;
  const std::string path = dir.file("fortunes.db");
  runSql(path, validDatabaseSql());
  runSql(path, "UPDATE fortunes SET fortune = 'The long one.', length = 1000 WHERE id = 3");
  std::string bytes = readFile(path);
  const std::string entry("\x03\x02\x01\x03\xe8\x03", 6);
  const size_t at = bytes.find(entry);
  // The six bytes must occur exactly once, so the two-byte patch changes this entry and nothing
  // else.
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes.find(entry, at + 1), std::string::npos);
  bytes.replace(at + 3, 2, std::string("\x00\x0f", 2));
  writeFile(path, bytes);
  // Through the index no row passes, while a scan that bypasses it finds row 3, which proves that
  // only the index was damaged.
  ASSERT_EQ(countRows(path, "SELECT count(*) FROM fortunes WHERE length > 999"), 0);
  ASSERT_EQ(countRows(path, "SELECT count(*) FROM fortunes NOT INDEXED WHERE length > 999"), 1);
  // All other rows hold 15, so at 1000 and at 500 only row 3 qualifies, and at 1001 none does.
  const struct {
    std::vector<std::string> args;
    const char* output;
    int exitStatus;
  } cases[] = {
      {{"quip", "-l", "-n", "1000"}, "The long one.\n", 0},
      {{"quip", "-l", "-n", "500"}, "The long one.\n", 0},
      {{"quip", "-l", "-n", "1001"}, "Error: no quotation is at least 1001 characters long\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[2] + " " + c.args[3]);
    const RunResult result = runQuip(dir.path(), c.args);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
  }
}

// Every run must end with an error, and the directory in the database's place must stay empty.
TEST(BrokenDatabase, ADirectoryInItsPlace) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("fortunes.db").c_str(), 0755), 0);
  for (const char* filter : {"-s", "-l"}) {
    SCOPED_TRACE(filter);
    const RunResult plain = runQuip(dir.path(), {"quip"});
    expectSoundEnd(plain, {});
    expectSoundEnd(runQuip(dir.path(), {"quip", filter}), {});
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"fortunes.db"});
    EXPECT_EQ(listDirectory(dir.file("fortunes.db")), std::vector<std::string>{});
  }
}

// Each case makes fortunes.db unopenable in its own way and expects that exact line for -l, -s and
// a plain run.
TEST(BrokenDatabase, AFailedOpenGivesTheLibrarysReason) {
  // The queries on a handle whose open failed hand over no message; the line
  // carries the library's own words for the connection.
  const struct {
    const char* name;
    std::function<void(const std::string& dir)> make;
    const char* output;
    bool needsUnprivileged;
  } cases[] = {
      {"a directory", [](const std::string& dir) { mkdir((dir + "/fortunes.db").c_str(), 0755); },
       "Error: unable to open database file\n", false},
      {"a dangling symbolic link",
       [](const std::string& dir) {
         ASSERT_EQ(symlink("/nonexistent/fortunes.db", (dir + "/fortunes.db").c_str()), 0);
       },
       "Error: unable to open database file\n", false},
      {"a FIFO", [](const std::string& dir) { mkfifo((dir + "/fortunes.db").c_str(), 0644); },
       "Error: disk I/O error\n", false},
      {"an unreadable file",
       [](const std::string& dir) {
         runSql(dir + "/fortunes.db", validDatabaseSql());
         // Mode 0 takes away every permission; a root process ignores it, hence needsUnprivileged.
         chmod((dir + "/fortunes.db").c_str(), 0);
       },
       "Error: unable to open database file\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsUnprivileged && geteuid() == 0) {
      continue;  // permissions do not stop root
    }
    TempDir dir;
    c.make(dir.path());
    // The empty entry stands for a run without any filter flag.
    for (const char* filter : {"-l", "-s", ""}) {
      std::vector<std::string> args = {"quip"};
      if (*filter != '\0') {
        args.push_back(filter);
      }
      const RunResult result = runQuip(dir.path(), args);
      EXPECT_EQ(result.output, c.output) << filter;
      EXPECT_EQ(result.exitStatus, 1);
      // No run may reach the runner's time limit, the FIFO included.
      EXPECT_FALSE(result.timedOut);
    }
  }
}

// The shell enters gone, removes it and then becomes quip, which starts in a deleted directory and
// cannot open the database by its relative name.
TEST(BrokenDatabase, AWorkingDirectoryThatIsGone) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("gone").c_str(), 0755), 0);
  RunRequest request;
  request.binary = "/bin/sh";
  request.argv = {"sh", "-c", std::string("cd gone && rmdir ../gone && exec ") + QUIP_BINARY};
  request.directory = dir.path();
  const RunResult result = runProgram(request);
  EXPECT_EQ(result.output, "Error: unable to open database file\n");
  EXPECT_EQ(result.exitStatus, 1);
}

// An exclusive transaction on a second connection keeps quip from reading, so a plain run reports
// the lock and a filtered one may only end with an error line.
TEST(BrokenDatabase, LockedByAnotherConnection) {
  TempDir dir;
  const std::string path = dir.file("fortunes.db");
  runSql(path, validDatabaseSql());
  const std::string before = readFile(path);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  for (const char* filter : {"-s", "-l"}) {
    SCOPED_TRACE(filter);
    const RunResult plain = runQuip(dir.path(), {"quip"});
    EXPECT_EQ(plain.output, "Error: database is locked\n");
    EXPECT_EQ(plain.exitStatus, 1);
    expectSoundEnd(runQuip(dir.path(), {"quip", filter}), {});
  }
  // Rolling back before closing means the holder writes nothing, so the bytes can be compared with
  // the copy taken before.
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"fortunes.db"});
}

}  // namespace
