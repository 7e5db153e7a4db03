// The quip command on PATH: which database it runs the program on, for each
// database present or not and each odd environment, that it creates nothing,
// and that arguments, argv[0], the exit status and the terminal pass through.
// The launcher under test is built for this build's quip and for a
// collection folder of its own, which only these tests fill.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "terminal_run.h"
#include "test_support.h"

namespace {

// What stands where a database may be.
enum class Place { kAbsent, kDatabase, kEmpty, kDirectory, kDanglingLink, kLinkToDatabase };

// A database whose every row holds text, so that the output names the
// database that was read.
void writeDatabase(const std::string& path, const std::string& text) {
  createFortunes(path, numberedRows([&text](int) {
                   return "'" + text + "', " + std::to_string(text.size());
                 }));
}

void makeFolders(const std::string& path) {
  std::string partial;
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    partial = path.substr(0, slash);
    mkdir(partial.c_str(), 0755);
    if (slash == std::string::npos) {
      return;
    }
  }
}

// Puts what place says at dir/fortunes.db, copying the database from source.
void lay(Place place, const std::string& dir, const std::string& source) {
  makeFolders(dir);
  const std::string path = dir + "/fortunes.db";
  unlink(path.c_str());
  rmdir(path.c_str());
  switch (place) {
    case Place::kAbsent:
      break;
    case Place::kDatabase:
      writeFile(path, readFile(source));
      break;
    case Place::kEmpty:
      writeFile(path, "");
      break;
    case Place::kDirectory:
      mkdir(path.c_str(), 0755);
      break;
    case Place::kDanglingLink:
      ASSERT_EQ(symlink((dir + "/gone.db").c_str(), path.c_str()), 0);
      break;
    case Place::kLinkToDatabase:
      ASSERT_EQ(symlink(source.c_str(), path.c_str()), 0);
      break;
  }
}

const char* const kFromHere = "from the current directory";
const char* const kFromUser = "from the user database";
const char* const kFromSystem = "from the installed database";

struct LauncherCase {
  const char* name;
  Place here;    // ./fortunes.db
  Place user;    // fortunes.db in userDir
  Place system;  // the installed collection's
  // The environment, "{root}" standing for the case's folder; nullptr: unset.
  const char* home;
  const char* dataHome;
  // Where the case puts the user's database, relative to {root}.
  const char* userDir;
  const char* expected;  // the quotation read, or nullptr: none found
};

const LauncherCase kCases[] = {
    {"all three: the current directory's", Place::kDatabase, Place::kDatabase, Place::kDatabase,
     "{root}/home", nullptr, "home/.local/share/quip", kFromHere},
    {"an empty one here, left by an earlier run", Place::kEmpty, Place::kDatabase, Place::kDatabase,
     "{root}/home", nullptr, "home/.local/share/quip", kFromUser},
    {"a directory named fortunes.db here", Place::kDirectory, Place::kDatabase, Place::kDatabase,
     "{root}/home", nullptr, "home/.local/share/quip", kFromUser},
    {"a dangling link here", Place::kDanglingLink, Place::kDatabase, Place::kDatabase,
     "{root}/home", nullptr, "home/.local/share/quip", kFromUser},
    {"a link here to a database", Place::kLinkToDatabase, Place::kDatabase, Place::kDatabase,
     "{root}/home", nullptr, "home/.local/share/quip", kFromHere},
    {"none here: the user's", Place::kAbsent, Place::kDatabase, Place::kDatabase, "{root}/home",
     nullptr, "home/.local/share/quip", kFromUser},
    {"the user's a link to a database", Place::kAbsent, Place::kLinkToDatabase, Place::kDatabase,
     "{root}/home", nullptr, "home/.local/share/quip", kFromUser},
    {"the user's empty", Place::kAbsent, Place::kEmpty, Place::kDatabase, "{root}/home", nullptr,
     "home/.local/share/quip", kFromSystem},
    {"the user's a directory", Place::kAbsent, Place::kDirectory, Place::kDatabase, "{root}/home",
     nullptr, "home/.local/share/quip", kFromSystem},
    {"the user's a dangling link", Place::kAbsent, Place::kDanglingLink, Place::kDatabase,
     "{root}/home", nullptr, "home/.local/share/quip", kFromSystem},
    {"only the installed one", Place::kAbsent, Place::kAbsent, Place::kDatabase, "{root}/home",
     nullptr, "home/.local/share/quip", kFromSystem},
    {"XDG_DATA_HOME set", Place::kAbsent, Place::kDatabase, Place::kDatabase, "{root}/home",
     "{root}/data", "data/quip", kFromUser},
    {"XDG_DATA_HOME set, the database under HOME only", Place::kAbsent, Place::kDatabase,
     Place::kDatabase, "{root}/home", "{root}/data", "home/.local/share/quip", kFromSystem},
    {"XDG_DATA_HOME empty", Place::kAbsent, Place::kDatabase, Place::kDatabase, "{root}/home", "",
     "home/.local/share/quip", kFromUser},
    {"XDG_DATA_HOME relative, ignored", Place::kAbsent, Place::kDatabase, Place::kDatabase,
     "{root}/home", "data", "home/.local/share/quip", kFromUser},
    {"XDG_DATA_HOME relative, its database unread", Place::kAbsent, Place::kDatabase,
     Place::kDatabase, "{root}/home", "data", "cwd/data/quip", kFromSystem},
    {"XDG_DATA_HOME set, HOME unset", Place::kAbsent, Place::kDatabase, Place::kDatabase, nullptr,
     "{root}/data", "data/quip", kFromUser},
    {"HOME unset (cron)", Place::kAbsent, Place::kDatabase, Place::kDatabase, nullptr, nullptr,
     "home/.local/share/quip", kFromSystem},
    {"HOME empty", Place::kAbsent, Place::kDatabase, Place::kDatabase, "", nullptr,
     "home/.local/share/quip", kFromSystem},
    {"HOME relative, its database unread", Place::kAbsent, Place::kDatabase, Place::kDatabase,
     "home", nullptr, "cwd/home/.local/share/quip", kFromSystem},
    {"HOME with spaces", Place::kAbsent, Place::kDatabase, Place::kDatabase, "{root}/my home",
     nullptr, "my home/.local/share/quip", kFromUser},
    {"HOME the root folder's", Place::kAbsent, Place::kAbsent, Place::kDatabase, "/", nullptr,
     "home/.local/share/quip", kFromSystem},
    {"none at all", Place::kAbsent, Place::kAbsent, Place::kAbsent, "{root}/home", nullptr,
     "home/.local/share/quip", nullptr},
    {"only empty ones", Place::kEmpty, Place::kEmpty, Place::kEmpty, "{root}/home", nullptr,
     "home/.local/share/quip", nullptr},
    {"none, HOME unset", Place::kAbsent, Place::kAbsent, Place::kDanglingLink, nullptr, nullptr,
     "home/.local/share/quip", nullptr},
};

std::string expand(const std::string& text, const std::string& root) {
  const std::string token = "{root}";
  const size_t at = text.find(token);
  return at == std::string::npos ? text
                                 : text.substr(0, at) + root + text.substr(at + token.size());
}

// The databases the cases copy, made once.
class Launcher : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixtures_ = new TempDir;
    writeDatabase(fixtures_->file("here.db"), kFromHere);
    writeDatabase(fixtures_->file("user.db"), kFromUser);
    writeDatabase(fixtures_->file("system.db"), kFromSystem);
  }
  static void TearDownTestSuite() {
    delete fixtures_;
    fixtures_ = nullptr;
  }
  static TempDir* fixtures_;
};
TempDir* Launcher::fixtures_ = nullptr;

TEST_F(Launcher, RunsTheProgramOnTheFirstDatabaseFound) {
  for (const LauncherCase& test : kCases) {
    SCOPED_TRACE(test.name);
    TempDir root;
    const std::string cwd = root.file("cwd");
    lay(test.here, cwd, fixtures_->file("here.db"));
    lay(test.user, root.file(test.userDir), fixtures_->file("user.db"));
    lay(test.system, LAUNCHER_COLLECTION_DIR, fixtures_->file("system.db"));
    const std::vector<std::string> before = listDirectory(cwd);

    // env -i: the launcher sees exactly the case's environment.
    RunRequest request;
    request.binary = "/usr/bin/env";
    request.argv = {"env", "-i", "PATH=/usr/bin:/bin"};
    if (test.home != nullptr) {
      request.argv.push_back("HOME=" + expand(test.home, root.path()));
    }
    if (test.dataHome != nullptr) {
      request.argv.push_back("XDG_DATA_HOME=" + expand(test.dataHome, root.path()));
    }
    request.argv.push_back(LAUNCHER);
    request.directory = cwd;
    const RunResult result = runProgram(request);

    if (test.expected != nullptr) {
      EXPECT_EQ(result.output, std::string(test.expected) + "\n");
      EXPECT_EQ(result.errors, "");
      EXPECT_EQ(result.exitStatus, 0);
    } else {
      const std::string userPart =
          test.home != nullptr ? ", in " + root.path() + "/home/.local/share/quip" : "";
      EXPECT_EQ(result.output, "");
      EXPECT_EQ(result.errors, "quip: no fortunes.db here" + userPart + " or in " +
                                   LAUNCHER_COLLECTION_DIR +
                                   "; make one with: quip-db build --user FILE\n");
      EXPECT_EQ(result.exitStatus, 1);
    }
    EXPECT_EQ(listDirectory(cwd), before);  // nothing created, not even an empty database
  }
}

// What the program says to its arguments shows that they, the name it was
// called by and its exit status reach it unchanged.
TEST_F(Launcher, PassesArgumentsNameAndExitStatusThrough) {
  if (runsWrapped()) {
    GTEST_SKIP() << "the tool would show the program its real path";
  }
  TempDir cwd;
  lay(Place::kDatabase, cwd.path(), fixtures_->file("here.db"));
  struct Case {
    std::vector<std::string> argv;
    std::string output;
    int exitStatus;
  };
  const Case cases[] = {
      {{"quip"}, std::string(kFromHere) + "\n", 0},
      {{"a name as typed", "-h"}, std::string("a name as typed") + kUsageScreenBody, 0},
      {{"quip", "-a", "-b", "-c", "-d", "-e"}, "Too much args given. I'm confused!\n", 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.argv.back());
    RunRequest request;
    request.binary = LAUNCHER;
    request.argv = test.argv;
    request.directory = cwd.path();
    const RunResult result = runProgram(request);
    EXPECT_EQ(result.output, test.output);
    EXPECT_EQ(result.exitStatus, test.exitStatus);
  }
}

// quip -w waits for a key on the terminal it was started on, so the
// launcher must leave the terminal to it untouched.
TEST_F(Launcher, LeavesTheTerminalToTheProgram) {
  TempDir cwd;
  lay(Place::kDatabase, cwd.path(), fixtures_->file("here.db"));
  const TerminalRun run =
      runOnTerminal({LAUNCHER, "-w"}, {"PATH=/usr/bin:/bin"}, cwd.path(), kFromHere, "x");
  EXPECT_EQ(run.screen, std::string(kFromHere) + "\r\n");
  EXPECT_EQ(run.exitStatus, 0);
}

TEST_F(Launcher, SaysWhenItCannotRunTheProgram) {
  TempDir cwd;
  lay(Place::kDatabase, cwd.path(), fixtures_->file("here.db"));
  RunRequest request;
  request.binary = LAUNCHER_WITHOUT_PROGRAM;
  request.argv = {"quip"};
  request.directory = cwd.path();
  const RunResult result = runProgram(request);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors,
            std::string("quip: cannot run ") + MISSING_PROGRAM + ": No such file or directory\n");
  EXPECT_EQ(result.exitStatus, 127);
}

}  // namespace
