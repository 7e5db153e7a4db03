// Runs the real quip in temporary directories against databases made here,
// comparing the exact bytes of standard output and the exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Stored for id 500 in the mixed fixture with length 300; its embedded newline is part of the SQL
// literal, and kLong shows quip printing it followed by one newline.
const char* const kLongText = "A long one,\nover two lines.";
// The expected stdout of a query in a folder with no fortunes.db; it also marks those runs for the
// folder check at the end of RunsAsDocumented.
const char* const kMissingTable = "Error: no such table: fortunes\n";

enum class Fixture {
  kNone,        // no fortunes.db at all
  kUniform,     // every number holds the same quotation
  kMixed,       // length 100 everywhere but one long and one short quotation
  kEmptyTable,  // the table exists without rows
  kNoLength,    // the table lacks the length column
  kNullText,    // every fortune is NULL
};

// Builds the database each case needs at path; kNone writes nothing, so the case sees no database
// at all.
void makeFixture(Fixture fixture, const std::string& path) {
  std::vector<std::string> rows;
  switch (fixture) {
    case Fixture::kNone:
      return;
    case Fixture::kUniform:
    case Fixture::kMixed:
    case Fixture::kNullText:
      // One lambda serves all three fixtures, giving each id its fortune and length as SQL value
      // text: in kMixed, id 500 gives the long text with 300 and id 9000 gives 'Short.', 6.
      rows = numberedRows([fixture](int id) -> std::string {
        if (fixture == Fixture::kUniform) {
          return "'Same quotation.', 15";
        }
        if (fixture == Fixture::kNullText) {
          return "NULL, 10";
        }
        if (id == 500) {
          return "'" + std::string(kLongText) + "', 300";
        }
        return id == 9000 ? "'Short.', 6" : "'Medium.', 100";
      });
      createFortunes(path, rows, fixture == Fixture::kMixed);
      return;
    case Fixture::kEmptyTable:
      createFortunes(path, {});
      return;
    case Fixture::kNoLength:
      // A one-row table without length, so -s fails naming the missing column.
      runSql(path,
             "CREATE TABLE fortunes (id INTEGER, fortune TEXT);"
             "INSERT INTO fortunes VALUES (1, 'x');");
      return;
  }
}

// Each row gives quip's arguments, its database, and the exact stdout and exit status expected;
// the trailing fields have defaults, so most rows list only five.
struct Case {
  const char* name;
  std::vector<std::string> args;  // after the program path
  Fixture fixture;
  std::string output;
  int exitStatus;
  StdinMode stdinMode = StdinMode::kEmpty;
  StdoutMode stdoutMode = StdoutMode::kCapture;
  bool waits = false;  // with an open pipe: still running, output complete
  std::string programPath = "quip";
};

const std::string kUsage = std::string("quip") + kUsageScreenBody;
const std::string kLong = std::string(kLongText) + "\n";

// Thresholds against kMixed: -l picks the 300 row, including at -n 300, and -n 301 finds none; -s
// -n 6 picks the 6 row and -n 5 finds none. A threshold beyond the int range is reported as
// 2147483647.
const Case kCases[] = {
    {"plain run", {}, Fixture::kUniform, "Same quotation.\n", 0},
    {"unknown arguments change nothing",
     {"-x", "--l", "/h"},
     Fixture::kUniform,
     "Same quotation.\n",
     0},
    {"usage under a path with backslashes",
     {"-h"},
     Fixture::kNone,
     std::string("quip.exe") + kUsageScreenBody,
     0,
     StdinMode::kEmpty,
     StdoutMode::kCapture,
     false,
     "C:\\Tools\\quip.exe"},
    {"usage ignores -w", {"-h", "-w"}, Fixture::kNone, kUsage, 0, StdinMode::kOpenPipe},
    {"too many arguments",
     {"-l", "-n", "200", "-w", "-h"},
     Fixture::kNone,
     "Too much args given. I'm confused!\n",
     1},
    {"conflicting filters",
     {"-l", "-w", "-s"},
     Fixture::kNone,
     "Wrong sequence of args given. I'm confused!\n",
     0,
     StdinMode::kOpenPipe},
    {"missing database", {}, Fixture::kNone, kMissingTable, 1},
    {"missing database, long filter", {"-l"}, Fixture::kNone, kMissingTable, 1},
    {"failed query, then the wait",
     {"-w"},
     Fixture::kNone,
     kMissingTable,
     1,
     StdinMode::kOpenPipe,
     StdoutMode::kCapture,
     true},
    {"missing column", {"-s"}, Fixture::kNoLength, "Error: no such column: length\n", 1},
    {"long filter", {"-l"}, Fixture::kMixed, kLong, 0},
    {"long filter, inclusive", {"-l", "-n", "300"}, Fixture::kMixed, kLong, 0},
    {"short filter", {"-s", "-n", "6"}, Fixture::kMixed, "Short.\n", 0},
    {"nothing long enough",
     {"-l", "-n", "301"},
     Fixture::kMixed,
     "Error: no quotation is at least 301 characters long\n",
     1},
    {"nothing short enough",
     {"-n", "5", "-s"},
     Fixture::kMixed,
     "Error: no quotation is at most 5 characters long\n",
     1},
    {"huge threshold saturates",
     {"-l", "-n", "123456789012345678901234567890"},
     Fixture::kMixed,
     "Error: no quotation is at least 2147483647 characters long\n",
     1},
    {"empty table", {}, Fixture::kEmptyTable, "", 0},
    {"empty table, long filter",
     {"-l", "-n", "0"},
     Fixture::kEmptyTable,
     "Error: no quotation is at least 0 characters long\n",
     1},
    {"NULL text prints an empty line", {}, Fixture::kNullText, "\n", 0},
    {"wait at the end of input", {"-w"}, Fixture::kUniform, "Same quotation.\n", 0},
    {"wait on closed input", {"-w"}, Fixture::kUniform, "Same quotation.\n", 0, StdinMode::kClosed},
    {"wait for a character", {"-w"}, Fixture::kUniform, "Same quotation.\n", 0, StdinMode::kText},
    {"wait on an open pipe",
     {"-w", "-l"},
     Fixture::kMixed,
     kLong,
     0,
     StdinMode::kOpenPipe,
     StdoutMode::kCapture,
     true},
    {"output closed", {}, Fixture::kUniform, "", 0, StdinMode::kEmpty, StdoutMode::kClosed},
    {"output full", {"-l"}, Fixture::kMixed, "", 0, StdinMode::kEmpty, StdoutMode::kFull},
    {"reader leaves early",
     {},
     Fixture::kUniform,
     "S",
     0,
     StdinMode::kEmpty,
     StdoutMode::kReaderLeavesEarly},
    {"usage to a reader that leaves early",
     {"-h"},
     Fixture::kNone,
     "q",
     0,
     StdinMode::kEmpty,
     StdoutMode::kReaderLeavesEarly},
};

TEST(Quip, RunsAsDocumented) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const bool showsUsage = std::find(c.args.begin(), c.args.end(), "-h") != c.args.end();
    if (showsUsage && runsWrapped()) {
      continue;  // the screen would show the real path of the program
    }
    TempDir dir;
    const std::string database = dir.file("fortunes.db");
    makeFixture(c.fixture, database);
    const std::string before = readFile(database);
    const std::vector<std::string> filesBefore = listDirectory(dir.path());

    RunRequest request;
    request.binary = QUIP_BINARY;
    request.argv = c.args;
    // argv[0] comes from programPath while the binary stays QUIP_BINARY, so quip can be shown a
    // name such as C:\Tools\quip.exe that is not its real path.
    request.argv.insert(request.argv.begin(), c.programPath);
    request.directory = dir.path();
    request.stdinMode = c.stdinMode;
    // Set for every case; it matters only where stdinMode feeds text to quip, as in the
    // wait-for-a-character row.
    request.stdinText = "xyz";
    request.stdoutMode = c.stdoutMode;
    const RunResult result = runProgram(request);

    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.signal, 0);
    EXPECT_FALSE(result.timedOut);
    // Every message, error ones included, is expected on stdout; stderr must stay empty in every
    // case.
    EXPECT_EQ(result.errors, "");
    // These fields are checked only with an open pipe, where -w can block: waits says whether quip
    // must still be blocked, and if so its output must already be complete.
    if (c.stdinMode == StdinMode::kOpenPipe) {
      EXPECT_EQ(result.stillWaiting, c.waits);
      if (c.waits) {
        EXPECT_EQ(result.outputWhileWaiting, c.output);
      }
    }
    // The database is never changed; a missing one is created empty by the
    // query that then fails, and no other run leaves a file behind.
    EXPECT_EQ(readFile(database), before);
    // Only runs that reach the query on a missing database print kMissingTable; those leave the
    // empty fortunes.db behind, while usage and argument errors must leave the folder as it was.
    if (c.fixture == Fixture::kNone && c.output == kMissingTable) {
      EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"fortunes.db"});
    } else {
      EXPECT_EQ(listDirectory(dir.path()), filesBefore);
    }
  }
}

TEST(Quip, TheWaitLeavesTheRestOfTheInputUnread) {
  TempDir dir;
  makeFixture(Fixture::kUniform, dir.file("fortunes.db"));
  writeFile(dir.file("input"), "xyz");
  const std::string quip = QUIP_BINARY;
  // In each script quip -w and cat share one input: quip must read only the x, so cat prints yz
  // right after the quotation.
  const struct {
    const char* name;
    std::string script;
  } cases[] = {
      {"a pipe", "printf xyz | { " + quip + " -w; cat; }"},
      {"a file", "{ " + quip + " -w; cat; } < input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunRequest request;
    request.binary = "/bin/sh";
    request.argv = {"sh", "-c", c.script};
    request.directory = dir.path();
    const RunResult result = runProgram(request);
    EXPECT_EQ(result.output, "Same quotation.\nyz");
    EXPECT_EQ(result.exitStatus, 0);
  }
}

TEST(Quip, RunsInTheSameSecondPrintTheSameQuotation) {
  if (runsWrapped()) {
    GTEST_SKIP() << "a run under a tool takes longer than the clock's second";
  }
  TempDir dir;
  createFortunes(dir.file("fortunes.db"),
                 numberedRows([](int id) { return "'q" + std::to_string(id) + "', 10"; }));
  RunRequest request;
  request.binary = QUIP_BINARY;
  request.argv = {"quip"};
  request.directory = dir.path();
  // Up to five pairs: one pair printing the same quotation passes, and a differing pair is retried
  // because the second may have changed between the two runs.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const RunResult first = runProgram(request);
    const RunResult second = runProgram(request);
    ASSERT_EQ(first.exitStatus, 0);
    if (first.output == second.output) {
      SUCCEED();
      return;
    }
    // The clock's second changed between the runs; try again.
  }
  ADD_FAILURE() << "five pairs of runs printed different quotations";
}

}  // namespace
