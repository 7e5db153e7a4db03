// Runs the real quip-db in temporary directories, comparing exact output and
// exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Three quotations, each ending in a line of only %. An export of a database built from them must
// give these exact bytes back. With three quotations over 15598 numbers the first takes 5200
// numbers and the others 5199 each. So search names the second at #5201 and the third at #10400,
// the first number each one holds (10400 + 5199 − 1 = 15598).
const char* const kSmall =
    "The first quotation.\n\t\t-- One\n%\n"
    "A second,\nin two lines.\n\t\t-- Two\n%\n"
    "Sweet are the uses of adversity.\n\t\t-- William Shakespeare\n%\n";

// Runs quip-db as a shell would when it is found by its full path, so that
// every message must name it "quip-db" by itself.
RunResult quipDb(const std::string& directory, std::vector<std::string> args,
                 const std::string& input = "") {
  // The full path becomes argv[0], yet every expected message starts with "quip-db:", so the
  // program must drop the directory from the name it reports.
  args.insert(args.begin(), QUIP_DB_BINARY);
  return runQuipDb(directory, args, input);
}

// The --version screen, in the GNU form.
const char* const kVersionScreen =
    "quip-db (quip) " QUIP_VERSION
    "\n"
    "Copyright (C) 2026 The quip developers\n"
    "License MIT: <https://opensource.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// text written times over.
std::string repeated(const std::string& text, int times) {
  // Builds inputs longer than the limits under test: 100 copies of a two-byte UTF-8 character are
  // 200 bytes but only 100 characters.
  std::string result;
  for (int i = 0; i < times; ++i) {
    result += text;
  }
  return result;
}

// One row of a table-driven test: the arguments after the program name and the exact standard
// output, standard error and exit status expected. name only labels failures through SCOPED_TRACE.
struct CliCase {
  const char* name;
  std::vector<std::string> args;
  std::string output;
  std::string errors;
  int exitStatus;
};

// All cases share one directory holding small.txt and the fortunes.db built from it, so the cases
// that read the default database see kSmall's three quotations. The listing at the end checks that
// no case left a new file behind.
TEST(QuipDb, AnswersAsDocumented) {
  TempDir dir;
  writeFile(dir.file("small.txt"), kSmall);
  // ASSERT rather than EXPECT: without this database every later case would fail for the same
  // reason and hide the real one.
  ASSERT_EQ(quipDb(dir.path(), {"build", "small.txt"}).exitStatus, 0);
  // Follows every message about a wrong command line (status 2) and none of the status-1 failures,
  // such as a missing file or an existing output.
  const std::string usageHint = "Try 'quip-db --help' for more information.\n";
  // Shared by the plain check and by "--" before the command, which must behave exactly like check
  // alone.
  const std::string checked =
      "fortunes.db: conforms (15598 of 15598 numbers name exactly one quotation)\n";
  // Exit statuses follow the usage screen: 0 done, 1 failed or no match, 2 wrong command line. A
  // long bad pattern is quoted as "(" plus 79 characters, 80 in all, then "...". With two-byte
  // characters the cut still falls after 79 whole characters (158 bytes), so no sequence is split.
  // The "--" before "-x" makes -x the pattern, which matches nothing and gives 1 instead of an
  // invalid-option error.
  const CliCase cases[] = {
      {"check", {"check"}, checked, "", 0},
      {"search",
       {"search", "uses of"},
       "#10400\nSweet are the uses of adversity.\n\t\t-- William Shakespeare\n%\n",
       "",
       0},
      {"search, ignoring case",
       {"search", "-i", "^a SECOND", "fortunes.db"},
       "#5201\nA second,\nin two lines.\n\t\t-- Two\n%\n",
       "",
       0},
      {"search without a match", {"search", "nowhere"}, "", "", 1},
      {"search, bad pattern", {"search", "("}, "", "quip-db: bad pattern: missing ): (\n", 2},
      {"search, a repetition beyond the matcher's bound",
       {"search", "(x{1,32767})"},
       "",
       "quip-db: bad pattern: invalid repetition size: {1,32767}\n",
       2},
      {"search, a long bad pattern quoted in part",
       {"search", "(" + std::string(100, 'a')},
       "",
       "quip-db: bad pattern: missing ): (" + std::string(79, 'a') + "...\n",
       2},
      {"search, cut between characters, not inside one",
       {"search", "(" + repeated("\xc3\xa9", 100)},
       "",
       "quip-db: bad pattern: missing ): (" + repeated("\xc3\xa9", 79) + "...\n",
       2},
      {"search, a pattern whose program is too large",
       {"search", repeated("(a|e).{999}", 80)},
       "",
       "quip-db: bad pattern: pattern too large - compile failed\n",
       2},
      {"search, back-references are not taken",
       {"search", "(.*)(.*)\\2\\1"},
       "",
       "quip-db: bad pattern: invalid escape sequence: \\2\n",
       2},
      {"search, a pattern that begins with a dash", {"search", "--", "-x"}, "", "", 1},
      {"export", {"export"}, kSmall, "", 0},
      {"build over an existing database",
       {"build", "small.txt"},
       "",
       "quip-db: fortunes.db exists; use --force to replace it\n",
       1},
      {"check of a missing file",
       {"check", "nothing.db"},
       "",
       "quip-db: nothing.db: No such file or directory\n",
       1},
      {"check of a directory", {"check", "."}, "", "quip-db: .: is a directory\n", 1},
      {"no command", {}, "", "quip-db: missing command\n" + usageHint, 2},
      {"unknown command",
       {"frobnicate"},
       "",
       "quip-db: unknown command 'frobnicate'\n" + usageHint,
       2},
      {"unknown option", {"check", "-x"}, "", "quip-db: invalid option -- 'x'\n" + usageHint, 2},
      {"unknown long option",
       {"search", "--frob", "x"},
       "",
       "quip-db: unrecognized option '--frob'\n" + usageHint,
       2},
      {"an option that takes no argument",
       {"build", "--force=yes", "small.txt"},
       "",
       "quip-db: option '--force' doesn't allow an argument\n" + usageHint,
       2},
      {"an option's argument missing",
       {"build", "small.txt", "-o"},
       "",
       "quip-db: option requires an argument -- 'o'\n" + usageHint,
       2},
      {"an option of another command",
       {"check", "-i"},
       "",
       "quip-db: invalid option -- 'i'\n" + usageHint,
       2},
      {"an option before the command",
       {"--frob"},
       "",
       "quip-db: unrecognized option '--frob'\n" + usageHint,
       2},
      {"build without sources",
       {"build", "-o", "x.db"},
       "",
       "quip-db: build: missing SOURCE\n" + usageHint,
       2},
      {"too many files",
       {"stats", "a.db", "b.db"},
       "",
       "quip-db: stats: unexpected argument 'b.db'\n" + usageHint,
       2},
      {"version", {"--version"}, kVersionScreen, "", 0},
      {"version, a prefix", {"--vers"}, kVersionScreen, "", 0},
      {"version after a command", {"check", "--version"}, kVersionScreen, "", 0},
      {"version after a command, a prefix", {"build", "--v"}, kVersionScreen, "", 0},
      {"the first of --version and --help wins",
       {"search", "--version", "--help"},
       kVersionScreen,
       "",
       0},
      {"options end before the command", {"--", "check"}, checked, "", 0},
      {"an unknown short option before the command",
       {"-x", "check"},
       "",
       "quip-db: invalid option -- 'x'\n" + usageHint,
       2},
      {"only options", {"--"}, "", "quip-db: missing command\n" + usageHint, 2},
      {"a dash for a command", {"-"}, "", "quip-db: unknown command '-'\n" + usageHint, 2},
      {"a database to standard output",
       {"build", "-o", "-", "small.txt"},
       "",
       "quip-db: a database cannot be written to standard output\n" + usageHint,
       2},
      {"a database to standard output, long form",
       {"build", "--output=-", "-"},
       "",
       "quip-db: a database cannot be written to standard output\n" + usageHint,
       2},
      {"an empty output name",
       {"build", "--output=", "small.txt"},
       "",
       "quip-db: the output file name is empty\n" + usageHint,
       2},
  };
  // The expectations are alike for every case, so SCOPED_TRACE adds the case's name to each
  // failure to tell them apart.
  for (const CliCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = quipDb(dir.path(), c.args);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
  }
  // Proves the failing cases wrote nothing: no x.db from the build without sources or the refused
  // standard-output builds, no nothing.db from check, and no second database from the refused
  // rebuild.
  EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"fortunes.db", "small.txt"}));
  // Only the start of each help screen is compared. --help, -h, their prefixes, the help command
  // and --help before a command give the general screen. --help or -h after a command gives that
  // command's own screen, even with --version after it or with too many operands.
  const struct {
    std::vector<std::string> args;
    const char* usage;  // how the screen begins
  } helpLines[] = {
      {{"--help"}, "Usage: quip-db COMMAND "},
      {{"-h"}, "Usage: quip-db COMMAND "},
      {{"--hel"}, "Usage: quip-db COMMAND "},
      {{"--h"}, "Usage: quip-db COMMAND "},
      {{"help"}, "Usage: quip-db COMMAND "},
      {{"--help", "check"}, "Usage: quip-db COMMAND "},
      {{"build", "--help"}, "Usage: quip-db build [-o FILE] [--force] SOURCE...\n"},
      {{"search", "-h"}, "Usage: quip-db search [-i] PATTERN [FILE]\n"},
      {{"check", "--he"}, "Usage: quip-db check [FILE]\n"},
      {{"check", "--hel"}, "Usage: quip-db check [FILE]\n"},
      {{"export", "--help", "--version"}, "Usage: quip-db export [FILE]\n"},
      {{"stats", "--help", "a.db", "b.db"}, "Usage: quip-db stats [FILE]\n"},
  };
  for (const auto& line : helpLines) {
    SCOPED_TRACE(testing::PrintToString(line.args));
    const RunResult help = quipDb(dir.path(), line.args);
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.errors, "");
    // rfind at position 0 can only match at the start, so this checks that the output begins with
    // usage. On failure the whole screen is printed.
    EXPECT_EQ(help.output.rfind(line.usage, 0), 0U) << help.output;
  }
}

// Each command's screen is compared in full, so any change to its help text must be made here as
// well.
TEST(QuipDb, EachCommandHasItsOwnHelp) {
  TempDir dir;
  const struct {
    const char* command;
    std::string screen;
  } cases[] = {
      {"build",
       "Usage: quip-db build [-o FILE] [--force] SOURCE...\n"
       "Write a database from plain-text collections.\n"
       "\n"
       "A SOURCE of - reads standard input. A collection is quotations separated by\n"
       "lines holding only %, in UTF-8. The first 15598 distinct ones are kept.\n"
       "\n"
       "Options:\n"
       "  -o, --output FILE  where to write (default fortunes.db)\n"
       "  -f, --force        replace FILE when it is a database or empty\n"
       "      --user         write your own default database instead, which the quip\n"
       "                     command reads in any folder without one (see quip(1))\n"
       "  -h, --help         show this help and exit\n"
       "      --version      show the version and exit\n"},
      {"search",
       "Usage: quip-db search [-i] PATTERN [FILE]\n"
       "Quotations matching a regular expression (RE2).\n"
       "\n"
       "FILE is fortunes.db unless given. Exit status 1: nothing matched.\n"
       "\n"
       "Options:\n"
       "  -i, --ignore-case  match case-insensitively\n"
       "  -h, --help         show this help and exit\n"
       "      --version      show the version and exit\n"},
      {"check",
       "Usage: quip-db check [FILE]\n"
       "Report every way FILE breaks quip's contract.\n"
       "\n"
       "FILE is fortunes.db unless given. Exit status 1: it does not conform.\n"
       "\n"
       "Options:\n"
       "  -h, --help         show this help and exit\n"
       "      --version      show the version and exit\n"},
  };
  // --help after the command selects that command's screen. Standard error stays empty and the
  // status is 0, as for any help request.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const RunResult help = quipDb(dir.path(), {c.command, "--help"});
    EXPECT_EQ(help.output, c.screen);
    EXPECT_EQ(help.errors, "");
    EXPECT_EQ(help.exitStatus, 0);
  }
}

// The general screen, compared exactly. Its exit-status paragraph is the rule the case tables
// above are written to.
TEST(QuipDb, UsageScreenListsEachCommandWithItsSummary) {
  TempDir dir;
  const RunResult help = quipDb(dir.path(), {"--help"});
  EXPECT_EQ(
      help.output,
      "Usage: quip-db COMMAND [OPTION]... [ARGUMENT]...\n"
      "Build, check and explore the quotation databases that quip reads.\n"
      "\n"
      "Commands:\n"
      "  build [-o FILE] [--force] SOURCE...  write a database from plain-text collections\n"
      "  check [FILE]                         report every way FILE breaks quip's contract\n"
      "  stats [FILE]                         lengths, and what quip -l and -s accept\n"
      "  search [-i] PATTERN [FILE]           quotations matching a regular expression (RE2)\n"
      "  export [FILE]                        the collection in the plain-text format\n"
      "\n"
      "FILE is fortunes.db unless given. A SOURCE of - reads standard input.\n"
      "A collection is quotations separated by lines holding only %, in UTF-8.\n"
      "'quip-db COMMAND --help' shows the options of one command.\n"
      "\n"
      "Options:\n"
      "  -o, --output FILE  where build writes (default fortunes.db)\n"
      "  -f, --force        let build replace FILE, a database or an empty file\n"
      "      --user         let build write your own default database (see quip(1))\n"
      "  -i, --ignore-case  match case-insensitively in search\n"
      "  -h, --help         show this help and exit\n"
      "      --version      show the version and exit\n"
      "\n"
      "Exit status: 0 done, 1 failed (for check: does not conform; for search: no\n"
      "match), 2 wrong command line.\n");
  EXPECT_EQ(help.errors, "");
  EXPECT_EQ(help.exitStatus, 0);
}

// Each case writes a different file in the same directory, so no build meets an existing output.
// The "-fo" and "--fo" forms test option grouping and prefixes, not replacement.
TEST(QuipDb, TakesOptionsInTheirUsualForms) {
  TempDir dir;
  writeFile(dir.file("small.txt"), kSmall);
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* written;
  } cases[] = {
      {"attached short argument", {"build", "-oa.db", "small.txt"}, "a.db"},
      {"short options together", {"build", "-fo", "a.db", "small.txt"}, "a.db"},
      {"a long option's prefix", {"build", "--out=b.db", "--fo", "small.txt"}, "b.db"},
      {"options after the operands", {"build", "small.txt", "--output", "c.db"}, "c.db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = quipDb(dir.path(), c.args);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exitStatus, 0);
    // The leading newline requires "wrote NAME:" to begin a later line. The spread line always
    // comes first in a successful build's report.
    EXPECT_NE(result.output.find(std::string("\nwrote ") + c.written + ":"), std::string::npos)
        << result.output;
  }
}

TEST(QuipDb, BuildReportsWhatItDid) {
  TempDir dir;
  // In "spread" the input splits into One., Two., One. and an empty entry after the last %. That
  // counts as 3 entries with 1 duplicate and 1 empty skipped, leaving 2 quotations at 15598 / 2 =
  // 7799 numbers each. In "uneven spread", 15598 = 3 × 5199 + 1, so one quotation takes the extra
  // number: 5200, 5199 and 5199.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string output;
  } cases[] = {
      {"spread",
       {"build", "-o", "a.db", "-"},
       "One.\n%\nTwo.\n%\nOne.\n%\n%\n",
       "spread 2 quotations over the 15598 numbers: 7799 numbers each, so all are equally "
       "likely\n"
       "wrote a.db: 2 quotations from 3 entries in 1 source (1 duplicate, 1 empty skipped)\n"},
      {"one of each",
       {"build", "-o", "one.db", "-"},
       "One.\n%\nOne.\n%\n%\n",
       "spread 1 quotation over the 15598 numbers: it takes them all\n"
       "wrote one.db: 1 quotation from 2 entries in 1 source (1 duplicate, 1 empty skipped)\n"},
      {"a single entry",
       {"build", "-o", "single.db", "-"},
       "One.\n",
       "spread 1 quotation over the 15598 numbers: it takes them all\n"
       "wrote single.db: 1 quotation from 1 entry in 1 source (0 duplicates, 0 empty skipped)\n"},
      {"uneven spread",
       {"build", "--output=b.db", "-"},
       "One.\n%\nTwo.\n%\nThree.\n",
       "spread 3 quotations over the 15598 numbers: 1 takes 5200 numbers, 2 take 5199 "
       "(odds of 5200 to 5199)\n"
       "wrote b.db: 3 quotations from 3 entries in 1 source (0 duplicates, 0 empty skipped)\n"},
  };
  // The cases share a directory and each names its own output, so none meets an existing file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = quipDb(dir.path(), c.args, c.input);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exitStatus, 0);
  }
  const RunResult bad = quipDb(dir.path(), {"build", "-o", "c.db", "-"}, "Fine.\n%\nNot \xc3(\n");
  EXPECT_EQ(bad.errors, "quip-db: standard input:3: invalid UTF-8 at byte 5\n");
  EXPECT_EQ(bad.exitStatus, 1);
  // c.db is absent: a fault in the input leaves no partial database, while each of the four good
  // builds left its own.
  EXPECT_EQ(listDirectory(dir.path()),
            (std::vector<std::string>{"a.db", "b.db", "one.db", "single.db"}));
}

// small.txt gains a fourth quotation with multi-byte UTF-8 and CRLF line ends. A database rebuilt
// from the export must export the same bytes again. The carriage returns are already gone from the
// first export, so the text survives the round trip but the line-end style does not.
TEST(QuipDb, ExportThenBuildGivesBackTheCollection) {
  TempDir dir;
  writeFile(dir.file("small.txt"), std::string(kSmall) + "Caf\xc3\xa9 \xe2\x80\x94 ok.\r\n%\r\n");
  ASSERT_EQ(quipDb(dir.path(), {"build", "-o", "first.db", "small.txt"}).exitStatus, 0);
  const RunResult exported = quipDb(dir.path(), {"export", "first.db"});
  ASSERT_EQ(exported.exitStatus, 0);
  ASSERT_EQ(quipDb(dir.path(), {"build", "-o", "second.db", "-"}, exported.output).exitStatus, 0);
  const RunResult again = quipDb(dir.path(), {"export", "second.db"});
  EXPECT_EQ(again.output, exported.output);
  EXPECT_EQ(exported.output, std::string(kSmall) + "Caf\xc3\xa9 \xe2\x80\x94 ok.\n%\n");
}

// Rows whose id no "id == N" finds are never exported, searched or counted,
// and check names them; an export rebuilt gives back what quip shows.
TEST(QuipDb, ReadingCommandsSeeTheRowsQuipReaches) {
  TempDir dir;
  writeFile(dir.file("small.txt"), kSmall);
  ASSERT_EQ(quipDb(dir.path(), {"build", "small.txt"}).exitStatus, 0);
  // Rows with ids 0, -7 and 99999 lie outside 1 to 15598, so no lookup by number reaches them. A
  // trigger that is also named fortunes, on the unrelated table t, sits in the schema beside the
  // table of that name.
  runSql(dir.file("fortunes.db"),
         "INSERT INTO fortunes VALUES (0, 'Outside at 0.', 13), (-7, 'Outside at -7.', 14),"
         " (99999, 'Outside at 99999.', 17); CREATE TABLE t (x);"
         " CREATE TRIGGER fortunes AFTER INSERT ON t BEGIN SELECT 1; END;");
  // The stray rows leave export and search unchanged. check still conforms but adds a warning that
  // lists the ids in ascending order.
  const CliCase cases[] = {
      {"export", {"export"}, kSmall, "", 0},
      {"search", {"search", "Outside"}, "", "", 1},
      {"check",
       {"check"},
       "fortunes.db: conforms (15598 of 15598 numbers name exactly one quotation)\n"
       "  warning: 3 rows that quip never reads (no \"id == N\" for N from 1 to 15598 finds "
       "them), e.g. id -7, id 0, id 99999\n",
       "",
       0},
  };
  for (const CliCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = quipDb(dir.path(), c.args);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
  }
  // stats counts 3 distinct quotations, not 6: the unreachable rows are left out of its counts as
  // well.
  const RunResult stats = quipDb(dir.path(), {"stats"});
  EXPECT_EQ(stats.output.substr(0, stats.output.find('\n')),
            "quotations: 3 distinct over 15598 of the 15598 numbers");
  EXPECT_EQ(stats.exitStatus, 0);

  // Ids stored as text in a TEXT column are compared as text, as quip's
  // statements compare them: '12' is found by "id == 12", ' 13' by none.
  runSql(dir.file("text.db"),
         "CREATE TABLE fortunes (id TEXT, fortune TEXT, length INTEGER);"
         " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 15598)"
         " INSERT INTO fortunes SELECT i, CASE WHEN i % 2 THEN 'Odd.' ELSE 'Even.' END, 0 FROM n;"
         " UPDATE fortunes SET length = length(fortune); INSERT INTO fortunes VALUES"
         " (' 13', 'Blank before.', 13), ('2.0', 'Real as text.', 13),"
         " (2.5, printf('%.200c', 'x'), 200);"
         " CREATE INDEX fortunes_length ON fortunes (length);");
  const RunResult text = quipDb(dir.path(), {"check", "text.db"});
  EXPECT_EQ(text.output,
            "text.db: conforms (15598 of 15598 numbers name exactly one quotation)\n"
            "  warning: 3 rows that quip never reads (no \"id == N\" for N from 1 to 15598 "
            "finds them), e.g. id ' 13', id '2.0', id '2.5'\n");
  const RunResult textStats = quipDb(dir.path(), {"stats", "text.db"});
  EXPECT_NE(textStats.output.find("\nquip -l accepts 0 numbers (0.0%), quip -s 15598 (100.0%)"),
            std::string::npos)
      << textStats.output;
  // Odd and Even alternate over all the numbers, so the export holds each text once, Odd first,
  // and none of the three unreachable rows.
  const RunResult exported = quipDb(dir.path(), {"export", "text.db"});
  EXPECT_EQ(exported.output, "Odd.\n%\nEven.\n%\n");

  // The export rebuilt holds the quotations quip shows from the original.
  ASSERT_EQ(quipDb(dir.path(), {"build", "-o", "again.db", "-"}, exported.output).exitStatus, 0);
  EXPECT_EQ(quipDb(dir.path(), {"export", "again.db"}).output, exported.output);
  // A copy of text.db named fortunes.db in a fresh directory lets quip itself read it. Whichever
  // number it draws, it must land on one of the two texts the export holds.
  TempDir quipDir;
  writeFile(quipDir.file("fortunes.db"), readFile(dir.file("text.db")));
  const RunResult quip = runQuip(quipDir.path(), {"quip"});
  EXPECT_TRUE(quip.output == "Odd.\n" || quip.output == "Even.\n") << quip.output;
  EXPECT_EQ(quip.exitStatus, 0);
}

// The second row's text begins with the three UTF-8 bytes of a byte-order mark. Export still
// writes it byte for byte, but warns about that quotation, adds a summary count and exits 1.
TEST(QuipDb, ExportNamesALeadingByteOrderMark) {
  TempDir dir;
  runSql(dir.file("fortunes.db"),
         "CREATE TABLE fortunes (id INTEGER PRIMARY KEY, fortune, length);"
         " INSERT INTO fortunes VALUES (1, 'Plain.', 6), (2, x'efbbbf' || 'Marked.', 8);");
  const RunResult result = quipDb(dir.path(), {"export"});
  EXPECT_EQ(result.output, "Plain.\n%\n\xef\xbb\xbfMarked.\n%\n");
  EXPECT_EQ(result.errors,
            "quip-db: warning: quotation 2 will not read back the same: it begins with a "
            "byte-order mark, which a collection drops at its start and refuses at the start of "
            "any other line\n"
            "quip-db: 1 quotation will not read back the same from this export\n");
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(QuipDb, TheBundledCollectionBuildsAConformingDatabase) {
  TempDir dir;
  // The expected report needs the bundled file to hold exactly 7799 entries, none empty and none
  // repeated, so a change to that file must update these lines.
  const RunResult built = quipDb(dir.path(), {"build", BUNDLED_COLLECTION});
  // 7799 distinct quotations, each on two numbers.
  EXPECT_EQ(built.output,
            "spread 7799 quotations over the 15598 numbers: 2 numbers each, so all are equally "
            "likely\n"
            "wrote fortunes.db: 7799 quotations from 7799 entries in 1 source "
            "(0 duplicates, 0 empty skipped)\n");
  const RunResult checked = quipDb(dir.path(), {"check"});
  EXPECT_EQ(checked.output,
            "fortunes.db: conforms (15598 of 15598 numbers name exactly one quotation)\n");
  EXPECT_EQ(checked.exitStatus, 0);
  const RunResult exported = quipDb(dir.path(), {"export"});
  EXPECT_EQ(exported.output, readFile(BUNDLED_COLLECTION));

  // quip itself prints one of them, and -l finds a long one.
  const RunResult quip = runQuip(dir.path(), {"quip", "-l"});
  EXPECT_EQ(quip.exitStatus, 0);
  EXPECT_GE(quip.output.size(), 160U);
  EXPECT_NE(exported.output.find(quip.output.substr(0, quip.output.size() - 1) + "\n%\n"),
            std::string::npos);
}

}  // namespace
