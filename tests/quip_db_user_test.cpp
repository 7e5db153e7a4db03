// quip-db build --user: the user's own database, where the quip command
// looks when the current directory has none.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Written as mine.txt for each build and, byte for byte, the output expected from the quip command
// afterwards, so its final newline is part of what is compared.
const char* const kMine = "Mine alone.\n\t\t-- A. Reader\n";

// quip-db in dir with exactly the given environment (and PATH).
RunResult quipDbWith(const std::string& dir, const std::vector<std::string>& environment,
                     const std::vector<std::string>& args) {
  // env -i empties the environment, then applies each NAME=VALUE argument before running quip-db,
  // so the program sees PATH plus only the given variables; an empty list leaves just PATH.
  RunRequest request;
  request.binary = "/usr/bin/env";
  request.argv = {"env", "-i", "PATH=/usr/bin:/bin"};
  request.argv.insert(request.argv.end(), environment.begin(), environment.end());
  request.argv.push_back(QUIP_DB_BINARY);
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.directory = dir;
  return runProgram(request);
}

struct UserCase {
  const char* name;
  std::vector<std::string> environment;  // "{root}" stands for the case's folder
  const char* written;                   // relative to {root}; nullptr: nothing
};

// Rows whose written is nullptr expect the error for a missing or relative HOME; an empty or
// relative XDG_DATA_HOME falls back to HOME, so both write under home/.local/share.
const UserCase kUserCases[] = {
    {"HOME", {"HOME={root}/home"}, "home/.local/share/quip/fortunes.db"},
    {"XDG_DATA_HOME first",
     {"HOME={root}/home", "XDG_DATA_HOME={root}/data"},
     "data/quip/fortunes.db"},
    {"XDG_DATA_HOME empty",
     {"HOME={root}/home", "XDG_DATA_HOME="},
     "home/.local/share/quip/fortunes.db"},
    {"XDG_DATA_HOME relative, ignored",
     {"HOME={root}/home", "XDG_DATA_HOME=data"},
     "home/.local/share/quip/fortunes.db"},
    {"HOME with spaces", {"HOME={root}/my home"}, "my home/.local/share/quip/fortunes.db"},
    {"no HOME", {}, nullptr},
    {"HOME relative", {"HOME=home"}, nullptr},
};

// Replaces only the first {root}, whose length is 6: with root /tmp/r, HOME={root}/home becomes
// HOME=/tmp/r/home, while XDG_DATA_HOME= comes back unchanged.
std::string expand(std::string text, const std::string& root) {
  const size_t at = text.find("{root}");
  return at == std::string::npos ? text : text.replace(at, 6, root);
}

TEST(QuipDbUser, BuildsTheUsersOwnDatabase) {
  if (runsWrapped()) {
    GTEST_SKIP() << "quip-db runs through env, which the tool would watch instead";
  }
  for (const UserCase& test : kUserCases) {
    SCOPED_TRACE(test.name);
    // A fresh folder for each case, so no case finds a database an earlier one wrote.
    TempDir root;
    // The working folder is kept apart from home and data, so the listing below shows that nothing
    // was written into it, whether or not the build succeeded.
    mkdir(root.file("cwd").c_str(), 0755);
    writeFile(root.file("cwd/mine.txt"), kMine);
    std::vector<std::string> environment;
    for (const std::string& variable : test.environment) {
      environment.push_back(expand(variable, root.path()));
    }
    const RunResult result =
        quipDbWith(root.file("cwd"), environment, {"build", "--user", "mine.txt"});
    EXPECT_EQ(listDirectory(root.file("cwd")), std::vector<std::string>{"mine.txt"});
    if (test.written == nullptr) {
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.errors,
                "quip-db: --user needs HOME or XDG_DATA_HOME set to an absolute path\n");
      continue;
    }
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    const std::string written = root.file(test.written);
    EXPECT_NE(result.output.find("wrote " + written + ": 1 quotation"), std::string::npos)
        << result.output;
    struct stat folder {};
    // The database's folder is the path cut at its last slash, e.g. .../home/.local/share/quip; a
    // failed stat ends the whole test, not just this case.
    ASSERT_EQ(stat(written.substr(0, written.rfind('/')).c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700U);  // a folder it created, the owner's only

    // The quip command now reads it from a folder without a database.
    RunRequest quip;
    // No PATH this time: the launcher gets only the case's variables and runs in cwd, which has no
    // fortunes.db, so its output must come from the user's database.
    quip.binary = "/usr/bin/env";
    quip.argv = {"env", "-i"};
    quip.argv.insert(quip.argv.end(), environment.begin(), environment.end());
    quip.argv.push_back(LAUNCHER_NOWHERE);
    quip.directory = root.file("cwd");
    EXPECT_EQ(runProgram(quip).output, kMine);
  }
}

TEST(QuipDbUser, ReplacesTheUsersDatabaseOnlyWithForce) {
  if (runsWrapped()) {
    GTEST_SKIP() << "quip-db runs through env, which the tool would watch instead";
  }
  TempDir root;
  writeFile(root.file("mine.txt"), kMine);
  writeFile(root.file("other.txt"), "Another.\n");
  // HOME is the temporary folder itself, so the database lands in root/.local/share/quip.
  const std::vector<std::string> home = {"HOME=" + root.path()};
  const std::string database = root.file(".local/share/quip/fortunes.db");
  ASSERT_EQ(quipDbWith(root.path(), home, {"build", "--user", "mine.txt"}).exitStatus, 0);
  const std::string built = readFile(database);

  // A second build without --force must fail, name --force in its message and leave the first
  // database unchanged byte for byte.
  const RunResult refused = quipDbWith(root.path(), home, {"build", "--user", "other.txt"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.errors.find("--force"), std::string::npos) << refused.errors;
  EXPECT_EQ(readFile(database), built);

  EXPECT_EQ(quipDbWith(root.path(), home, {"build", "--user", "--force", "other.txt"}).exitStatus,
            0);
  EXPECT_NE(readFile(database), built);

  const RunResult both =
      quipDbWith(root.path(), home, {"build", "--user", "-o", "x.db", "mine.txt"});
  EXPECT_EQ(both.exitStatus, 2);
  // rfind with position 0 can only match at the start, so this checks that the message begins with
  // that text.
  EXPECT_EQ(both.errors.rfind("quip-db: --user and --output name two places to write", 0), 0U)
      << both.errors;
}

}  // namespace
