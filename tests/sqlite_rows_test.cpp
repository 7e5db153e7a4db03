/*
 * Checks that the row readers give up once the reading clock passes its limit, for each reading
 * command and for a short query that must finish. The fixture fills a 400-row fortunes table and
 * then swaps the reading clock for secondPerReading, so every reading moves time on by one second.
 * TearDown puts the steady clock back. onDatabase opens the file read-only, hands the handle to
 * one command's work and closes it again, so each case starts on a fresh connection.
 */
#include "sqlite_rows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "collection_check.h"
#include "collection_export.h"
#include "collection_search.h"
#include "collection_stats.h"
#include "test_support.h"

namespace {

// A clock that moves on a second each time it is read, so that the reading
// limit is reached after some 120 rows, long before a progress handler
// that waits for 100,000 steps is ever called.
std::chrono::steady_clock::time_point secondPerReading() {
  // Static, so the time carries on from call to call: each reading sees exactly one second more
  // than the one before it.
  static std::chrono::steady_clock::time_point now;
  now += std::chrono::seconds(1);
  return now;
}

class ReadingLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string rows;
    // Builds one VALUES list of 400 tuples, with a comma only before ids after the first; id 2
    // adds ",(2, 'Quotation 2.', 1)".
    for (int id = 1; id <= 400; ++id) {
      rows += std::string(id > 1 ? "," : "") + "(" + std::to_string(id) + ", 'Quotation " +
              std::to_string(id) + ".', 1)";
    }
    runSql(path_,
           "CREATE TABLE fortunes (id INTEGER PRIMARY KEY, fortune, length);"
           " INSERT INTO fortunes VALUES " +
               rows + ";");
    // Installed only after the table is made, and left in place until TearDown, so every reading
    // in the test body goes through the fake clock.
    setReadingClock(secondPerReading);
  }
  void TearDown() override { setReadingClock(std::chrono::steady_clock::now); }

  // What work on the opened database gave.
  ToolStatus onDatabase(const std::function<ToolStatus(sqlite3*)>& work) {
    sqlite3* db = nullptr;
    ToolStatus status = openReadOnly(path_, &db);
    if (status.ok()) {
      status = work(db);
    }
    // Runs whatever the status; sqlite3_close accepts a null handle, so a failed open is covered
    // too.
    sqlite3_close(db);
    return status;
  }

  TempDir dir_;
  std::string path_ = dir_.file("x.db");
};

TEST_F(ReadingLimit, StopsEveryReadingCommandBetweenRows) {
  // Output goes nowhere, since only the returned status is checked.
  std::FILE* out = std::fopen("/dev/null", "w");
  ASSERT_NE(out, nullptr);
  const struct {
    const char* name;
    std::function<ToolStatus(sqlite3*)> work;
  } cases[] = {
      {"check",
       [&](sqlite3* db) {
         CheckReport report;
         return checkDatabase(db, path_, &report);
       }},
      {"stats", [&](sqlite3* db) { return writeStats(db, path_, out); }},
      {"search without a match",
       [&](sqlite3* db) {
         Matcher matcher;
         EXPECT_TRUE(compilePattern("nowhere", false, &matcher).ok());
         long matches = 0;
         return writeSearch(db, path_, matcher, out, &matches);
       }},
      {"export", [&](sqlite3* db) { return writeExport(db, path_, out, out); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolStatus status = onDatabase(c.work);
    // Every command must stop with the same message, naming the file and the 120-second limit.
    EXPECT_EQ(status.message, path_ + ": reading stopped after 120 seconds");
    EXPECT_EQ(status.exitStatus, kExitFailure);
  }
  std::fclose(out);
}

TEST_F(ReadingLimit, LeavesAShortReadingWhole) {
  long rows = 0;
  std::string message;
  const ToolStatus status = onDatabase([&](sqlite3* db) {
    const int result = forEachRow(
        db, "SELECT id FROM fortunes WHERE id <= 100",
        [&](sqlite3_stmt* /*row*/) {
          ++rows;
          return true;
        },
        &message);
    // Counting only 100 rows keeps the fake clock below the limit that the first test reaches, so
    // the reading must end with SQLITE_OK and every row counted.
    return result == SQLITE_OK ? ToolStatus{} : readFailure(path_, message);
  });
  EXPECT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(rows, 100);
}

}  // namespace
