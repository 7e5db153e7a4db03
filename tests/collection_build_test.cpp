/*
 * Tests buildDatabase, which turns "%"-separated quotation sources into fortunes.db: its counts of
 * read, duplicate, empty and kept quotations, how the quotations are spread over all
 * kQuotationCount numbers, refusing to replace a file, and failing without leaving files. The
 * BuildTest fixture builds into a temporary directory, and check() opens the result read-only and
 * runs checkDatabase on it.
 */
#include "collection_build.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "collection_check.h"
#include "contract.h"
#include "sqlite_rows.h"
#include "test_support.h"

namespace {

// Quotations are numbered from 1, and each is followed by a "%" line.
std::string collectionOf(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += "Quotation " + std::to_string(i) + ".\n%\n";
  }
  return text;
}

class BuildTest : public ::testing::Test {
 protected:
  // summary_ is reset first, so its counts come from this build alone.
  ToolStatus build(const std::vector<std::string>& sources, bool force = false) {
    BuildRequest request;
    request.output = output_;
    request.force = force;
    request.sources = sources;
    summary_ = {};
    return buildDatabase(request, &summary_);
  }

  CheckReport check() {
    sqlite3* db = nullptr;
    CheckReport report;
    EXPECT_TRUE(openReadOnly(output_, &db).ok());
    EXPECT_TRUE(checkDatabase(db, output_, &report).ok());
    sqlite3_close(db);
    return report;
  }

  TempDir dir_;
  std::string output_ = dir_.file("fortunes.db");
  BuildSummary summary_;
};

TEST_F(BuildTest, WritesAConformingIndexedDatabase) {
  const std::string source = dir_.file("small.txt");
  // The source holds "First.", a two-line quotation, "First." again, an empty entry between two
  // "%" lines and "Café!" in UTF-8: 4 read, 1 duplicate, 1 empty skipped, 3 kept.
  writeFile(source, "First.\n%\nSecond,\nin two lines.\n%\nFirst.\n%\n%\nCaf\xc3\xa9!\n");
  ASSERT_TRUE(build({source}).ok());
  EXPECT_EQ(summary_.read, 4);
  EXPECT_EQ(summary_.duplicates, 1);
  EXPECT_EQ(summary_.emptySkipped, 1);
  EXPECT_EQ(summary_.kept, 3);
  const CheckReport report = check();
  EXPECT_TRUE(report.problems.empty());
  EXPECT_TRUE(report.warnings.empty());
  EXPECT_EQ(report.quotations, kQuotationCount);

  // 15598 = 3 * 5199 + 1: the first quotation takes one number more.
  sqlite3* db = nullptr;
  ASSERT_TRUE(openReadOnly(output_, &db).ok());
  std::string rows;
  // The callback joins the columns with "|" and ends each group with a line feed, and the groups
  // come in order of their lowest id.
  sqlite3_exec(
      db,
      "SELECT fortune, length, min(id), max(id), count(*) FROM fortunes GROUP BY fortune "
      "ORDER BY min(id)",
      [](void* out, int count, char** values, char**) {
        for (int i = 0; i < count; ++i) {
          *static_cast<std::string*>(out) += std::string(values[i]) + (i + 1 < count ? "|" : "\n");
        }
        return 0;
      },
      &rows, nullptr);
  sqlite3_close(db);
  // Each quotation takes one unbroken run of numbers, in source order; lengths count characters,
  // so "Café!" is 5 though its bytes are 6, and the two-line text is 21 with its line feed.
  EXPECT_EQ(rows,
            "First.|6|1|5200|5200\n"
            "Second,\nin two lines.|21|5201|10399|5199\n"
            "Caf\xc3\xa9!|5|10400|15598|5199\n");
  EXPECT_EQ(listDirectory(dir_.path()), (std::vector<std::string>{"fortunes.db", "small.txt"}));
}

TEST_F(BuildTest, KeepsTheFirstQuotationsOfALargeCollection) {
  const std::string first = dir_.file("a.txt");
  const std::string second = dir_.file("b.txt");
  writeFile(first, collectionOf(15000));
  std::string more;
  for (int i = 1; i <= 700; ++i) {
    more += "More " + std::to_string(i) + ".\n%\n";
  }
  writeFile(second, more);
  ASSERT_TRUE(build({first, second}).ok());
  EXPECT_EQ(summary_.kept, kQuotationCount);
  // 15000 + 700 = 15700 read, and the first 15598 are kept, so 102 are left out.
  EXPECT_EQ(summary_.leftOut, 15700 - kQuotationCount);
  EXPECT_TRUE(check().problems.empty());
}

// Without force an existing file stays; with force a file that is no database still stays, while
// an empty file is replaced.
TEST_F(BuildTest, NeverReplacesWithoutForce) {
  const std::string source = dir_.file("one.txt");
  writeFile(source, "One.\n");
  writeFile(output_, "precious");
  const ToolStatus refused = build({source});
  EXPECT_EQ(refused.exitStatus, kExitFailure);
  EXPECT_EQ(refused.message, output_ + " exists; use --force to replace it");
  EXPECT_EQ(readFile(output_), "precious");
  // Forced, it still keeps what is no database.
  const ToolStatus kept = build({source}, /*force=*/true);
  EXPECT_EQ(kept.message, output_ +
                              " is not an SQLite database; --force replaces only a database or an"
                              " empty file; nothing written");
  EXPECT_EQ(readFile(output_), "precious");
  writeFile(output_, "");
  ASSERT_TRUE(build({source}, /*force=*/true).ok());
  EXPECT_TRUE(check().problems.empty());
  EXPECT_EQ(listDirectory(dir_.path()), (std::vector<std::string>{"fortunes.db", "one.txt"}));
}

TEST_F(BuildTest, AFailedBuildWritesNothing) {
  const std::string good = dir_.file("good.txt");
  const std::string bad = dir_.file("bad.txt");
  const std::string empty = dir_.file("empty.txt");
  writeFile(good, "Fine.\n%\n");
  writeFile(bad, "Fine.\n%\nBroken \xfe.\n");
  writeFile(empty, "%\n\n%\n");
  const struct {
    std::vector<std::string> sources;
    std::string message;
  } cases[] = {
      {{good, bad}, bad + ":3: invalid UTF-8 at byte 8"},
      {{good, dir_.file("missing.txt")}, dir_.file("missing.txt") + ": No such file or directory"},
      {{good, dir_.path()}, dir_.path() + ": Is a directory"},
      {{empty}, "no quotations in the sources; nothing written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const ToolStatus status = build(c.sources);
    EXPECT_EQ(status.exitStatus, kExitFailure);
    EXPECT_EQ(status.message, c.message);
    EXPECT_EQ(listDirectory(dir_.path()),
              (std::vector<std::string>{"bad.txt", "empty.txt", "good.txt"}));
  }
  // A target in a directory that takes no files fails without leftovers.
  ASSERT_EQ(mkdir(dir_.file("locked").c_str(), 0500), 0);
  for (const std::string& output :
       {dir_.file("no/such/dir/fortunes.db"), dir_.file("locked/fortunes.db")}) {
    SCOPED_TRACE(output);
    BuildRequest request;
    request.output = output;
    request.sources = {good};
    const ToolStatus status = buildDatabase(request, &summary_);
    // Root can write into locked, so only the missing directory must fail for it.
    if (geteuid() != 0 || output.find("no/such") != std::string::npos) {
      EXPECT_EQ(status.exitStatus, kExitFailure);
    }
  }
  if (geteuid() == 0) {
    // As root the build may have created the file, which is removed so the listing check below
    // holds.
    unlink(dir_.file("locked/fortunes.db").c_str());  // root writes anywhere
  }
  EXPECT_EQ(listDirectory(dir_.path()),
            (std::vector<std::string>{"bad.txt", "empty.txt", "good.txt", "locked"}));
  EXPECT_EQ(listDirectory(dir_.file("locked")), std::vector<std::string>{});
}

}  // namespace
