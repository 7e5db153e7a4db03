// quip-db against crashed writers, hostile files, full outputs, limits and
// signals: each case ends with the documented message and status, and the
// user's data whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "output_file.h"
#include "test_support.h"

namespace {

// The old and new texts tell which database a reader saw after a build over an existing one.
const char* const kOldText = "An old quotation.";
// Fixed tool paths, checked with access() before use. The tests that need them skip when they are
// absent.
const char* const kStrace = "/usr/bin/strace";
const char* const kSetpriv = "/usr/bin/setpriv";
const char* const kNewText = "A new quotation.";

// Every child gets a 60-second limit, so a stuck child ends with timedOut set instead of stalling
// the suite. stdoutMode lets a test give the child a standard output that cannot be written.
RunResult run(const std::string& directory, const std::string& binary,
              std::vector<std::string> args, StdoutMode stdoutMode = StdoutMode::kCapture) {
  RunRequest request;
  request.binary = binary;
  request.argv = std::move(args);
  request.directory = directory;
  request.stdoutMode = stdoutMode;
  request.timeoutSeconds = 60;  // a hang detector
  return runProgram(request);
}

RunResult quipDb(const std::string& directory, std::vector<std::string> args,
                 StdoutMode stdoutMode = StdoutMode::kCapture) {
  // Here argv[0] is the bare name, unlike the end-to-end tests; runQuipDb decides which binary
  // actually runs.
  args.insert(args.begin(), "quip-db");
  return runQuipDb(directory, args, "", stdoutMode);
}

// Runs tests/NAME with the shell, in directory.
RunResult script(const std::string& directory, const std::string& name,
                 std::vector<std::string> args) {
  // argv becomes sh, the script's path under TEST_SCRIPTS_DIR, then the caller's arguments.
  args.insert(args.begin(), {"sh", std::string(TEST_SCRIPTS_DIR) + "/" + name});
  return run(directory, "/bin/sh", std::move(args));
}

// Runs sql on path in a child that then dies without committing, closing or
// checkpointing, as a writer killed mid-transaction leaves its database.
void crashWhileWriting(const std::string& path, const std::string& sql) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child holds its own SQLite connection, so the test process never has the database open
  // when the crash happens.
  if (child == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    // _exit skips sqlite3_close and exit handlers, so the journal or WAL stays beside the database
    // as a real crash leaves it. The child's status is not examined.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

// lstat, so a dangling symbolic link still counts as existing.
bool exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// Each case builds from old.txt, leaves a crashed writer's journal or WAL beside the database,
// sometimes removes the database itself, then builds from new.txt with --force. A new file under
// the old name must not inherit those companions, since SQLite finds them by name. The build has
// to remove them and report each removal before anything else.
TEST(QuipDbBuild, LeavesNoEarlierJournalToTheNewDatabase) {
  const struct {
    const char* name;
    const char* crash;  // what the killed writer did
    bool removeOld;     // rm fortunes.db before the build
    std::vector<std::string> removed;
  } cases[] = {
      {"hot journal, --force",
       "PRAGMA cache_size = 1; BEGIN; UPDATE fortunes SET fortune = fortune || 'x';",
       false,
       {"fortunes.db-journal"}},
      {"hot journal of a removed file",
       "PRAGMA cache_size = 1; BEGIN; UPDATE fortunes SET fortune = fortune || 'x';",
       true,
       {"fortunes.db-journal"}},
      {"WAL not checkpointed, --force",
       "PRAGMA journal_mode = WAL; UPDATE fortunes SET fortune = fortune || 'x';",
       false,
       {"fortunes.db-wal", "fortunes.db-shm"}},
      {"WAL of a removed file",
       "PRAGMA journal_mode = WAL; UPDATE fortunes SET fortune = fortune || 'x';",
       true,
       {"fortunes.db-wal", "fortunes.db-shm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.file("old.txt"), std::string(kOldText) + "\n%\nAnother old one.\n");
    writeFile(dir.file("new.txt"), std::string(kNewText) + "\n");
    ASSERT_EQ(quipDb(dir.path(), {"build", "old.txt"}).exitStatus, 0);
    crashWhileWriting(dir.file("fortunes.db"), c.crash);
    for (const std::string& name : c.removed) {
      // The crash must really leave these files, or the case would pass without testing anything.
      ASSERT_TRUE(exists(dir.file(name))) << name << " was not left behind";
    }
    if (c.removeOld) {
      ASSERT_EQ(unlink(dir.file("fortunes.db").c_str()), 0);
    }
    const RunResult built = quipDb(dir.path(), {"build", "--force", "new.txt"});
    EXPECT_EQ(built.exitStatus, 0) << built.errors;
    std::string said;
    for (const std::string& name : c.removed) {
      said += "removed " + name + ", left by an earlier writer\n";
    }
    // The removal lines must come first and in c.removed's order: the WAL before the shm file.
    EXPECT_EQ(built.output.substr(0, said.size()), said);
    EXPECT_EQ(listDirectory(dir.path()),
              (std::vector<std::string>{"fortunes.db", "new.txt", "old.txt"}));
    // With new.txt's single quotation every run has exactly one right answer, and all three runs
    // must give it.
    for (int attempt = 0; attempt < 3; ++attempt) {
      const RunResult quip = runQuip(dir.path(), {"quip"});
      EXPECT_EQ(quip.output, std::string(kNewText) + "\n");
      EXPECT_EQ(quip.exitStatus, 0);
    }
    EXPECT_EQ(quipDb(dir.path(), {"check"}).exitStatus, 0);
  }
}

// The targets are a FIFO, a character device, a directory, a dangling link and a link to itself.
// --force is given, so each refusal must come from the file's type and not from the file existing.
TEST(QuipDbBuild, RefusesTargetsThatAreNoRegularFile) {
  TempDir dir;
  writeFile(dir.file("new.txt"), std::string(kNewText) + "\n");
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink("nowhere.db", dir.file("dangling").c_str()), 0);
  ASSERT_EQ(symlink("loop", dir.file("loop").c_str()), 0);
  const struct {
    const char* target;
    std::string errors;
  } cases[] = {
      {"pipe", "quip-db: pipe is not a regular file (a device, FIFO or socket); nothing written\n"},
      {"/dev/null",
       "quip-db: /dev/null is not a regular file (a device, FIFO or socket); nothing written\n"},
      {"folder", "quip-db: folder is a directory\n"},
      {"dangling", "quip-db: dangling: a symbolic link to nothing: No such file or directory\n"},
      {"loop", "quip-db: loop: a symbolic link loop\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const RunResult result = quipDb(dir.path(), {"build", "--force", "-o", c.target, "new.txt"});
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(result.exitStatus, 1);
  }
  // Afterwards /dev/null is still a character device and the FIFO still a FIFO, so neither was
  // replaced or removed. The listing shows that no temporary file stayed behind.
  struct stat info {};
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  ASSERT_EQ(lstat(dir.file("pipe").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(listDirectory(dir.path()),
            (std::vector<std::string>{"dangling", "folder", "loop", "new.txt", "pipe"}));
}

// fortunes.db is a symbolic link into real/. The build must leave the link a link and replace the
// file it points to, keeping that file's mode 0640. It must report the resolved path and leave
// nothing else in real/.
TEST(QuipDbBuild, ForceWritesThroughASymbolicLinkAndKeepsThePermissions) {
  TempDir dir;
  writeFile(dir.file("new.txt"), std::string(kNewText) + "\n");
  ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
  writeFile(dir.file("old.txt"), std::string(kOldText) + "\n");
  ASSERT_EQ(quipDb(dir.path(), {"build", "-o", "real/quotes.db", "old.txt"}).exitStatus, 0);
  ASSERT_EQ(chmod(dir.file("real/quotes.db").c_str(), 0640), 0);
  ASSERT_EQ(symlink("real/quotes.db", dir.file("fortunes.db").c_str()), 0);
  const RunResult built = quipDb(dir.path(), {"build", "--force", "new.txt"});
  EXPECT_EQ(built.exitStatus, 0) << built.errors;
  char resolved[PATH_MAX];
  // realpath gives the fully resolved form the build reports, whatever links the temporary
  // directory's own path goes through.
  ASSERT_NE(realpath(dir.file("real/quotes.db").c_str(), resolved), nullptr);
  EXPECT_NE(built.output.find("wrote fortunes.db (through the link, " + std::string(resolved) +
                              "): 1 quotation"),
            std::string::npos)
      << built.output;
  struct stat info {};
  ASSERT_EQ(lstat(dir.file("fortunes.db").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(stat(dir.file("real/quotes.db").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640U);
  EXPECT_EQ(runQuip(dir.path(), {"quip"}).output, std::string(kNewText) + "\n");
  EXPECT_EQ(listDirectory(dir.file("real")), std::vector<std::string>{"quotes.db"});
}

TEST(QuipDbBuild, NeverReplacesItsOwnSourceNorAnythingButADatabase) {
  const std::string source = std::string(kOldText) + "\n%\nAnother old one.\n";
  // Each refusal must write nothing to standard output, exit 1, and leave every file's content and
  // the directory listing as they were. The same file is recognised through a symbolic link, a
  // hard link or standard input redirected from q.txt.
  const struct {
    const char* name;
    const char* command;  // run by sh in a directory holding q.txt and what links to it
    std::string errors;
  } cases[] = {
      {"the source itself", "build --force -o q.txt q.txt",
       "quip-db: q.txt is the same file as the source q.txt; nothing written\n"},
      {"without --force", "build -o q.txt q.txt",
       "quip-db: q.txt is the same file as the source q.txt; nothing written\n"},
      {"through a symbolic link", "build --force -o link.db new.txt q.txt",
       "quip-db: link.db is the same file as the source q.txt; nothing written\n"},
      {"a link to the source", "build --force -o q.txt new.txt link.db",
       "quip-db: q.txt is the same file as the source link.db; nothing written\n"},
      {"a hard link", "build --force -o hard.db q.txt",
       "quip-db: hard.db is the same file as the source q.txt; nothing written\n"},
      {"standard input", "build --force -o q.txt - < q.txt",
       "quip-db: q.txt is the same file as the source standard input; nothing written\n"},
      {"a text that is no source", "build --force -o notes.txt q.txt",
       "quip-db: notes.txt is not an SQLite database; --force replaces only a database or an"
       " empty file; nothing written\n"},
      {"a file shorter than a database's header", "build --force -o short.db q.txt",
       "quip-db: short.db is not an SQLite database; --force replaces only a database or an"
       " empty file; nothing written\n"},
      {"a file it cannot read", "build --force -o unreadable.db q.txt",
       "quip-db: unreadable.db: cannot read it to tell that it is a database: Permission denied;"
       " nothing written\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.file("q.txt"), source);
    writeFile(dir.file("new.txt"), std::string(kNewText) + "\n");
    writeFile(dir.file("notes.txt"), "My own notes.\n");
    // Six bytes, shorter than the 16-byte header of an SQLite file, so no header check can pass.
    writeFile(dir.file("short.db"), "SQLite");
    // The content starts like an SQLite header, and mode 0200 makes the file unreadable, so the
    // refusal must come from the failed read and not from the content.
    writeFile(dir.file("unreadable.db"), "SQLite format 3");
    ASSERT_EQ(chmod(dir.file("unreadable.db").c_str(), 0200), 0);
    ASSERT_EQ(symlink("q.txt", dir.file("link.db").c_str()), 0);
    ASSERT_EQ(link(dir.file("q.txt").c_str(), dir.file("hard.db").c_str()), 0);
    // The skip comes after the setup, so every case that runs starts from the same files.
    if (std::string(c.name) == "a file it cannot read" && geteuid() == 0) {
      continue;  // root reads any file
    }
    // Run through sh -c so the command line can redirect standard input from q.txt for the
    // standard-input case.
    const RunResult result =
        run(dir.path(), "/bin/sh", {"sh", "-c", std::string(QUIP_DB_BINARY) + " " + c.command});
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(readFile(dir.file("q.txt")), source);
    EXPECT_EQ(readFile(dir.file("notes.txt")), "My own notes.\n");
    EXPECT_EQ(readFile(dir.file("short.db")), "SQLite");
    EXPECT_EQ(listDirectory(dir.path()),
              (std::vector<std::string>{"hard.db", "link.db", "new.txt", "notes.txt", "q.txt",
                                        "short.db", "unreadable.db"}));
  }
  // What --force does replace: a database, and the empty file a reader of
  // a missing database leaves.
  TempDir dir;
  writeFile(dir.file("new.txt"), std::string(kNewText) + "\n");
  writeFile(dir.file("fortunes.db"), "");
  // Round 0 replaces an empty fortunes.db; round 1 replaces the database round 0 wrote.
  for (int round = 0; round < 2; ++round) {
    const RunResult built = quipDb(dir.path(), {"build", "--force", "new.txt"});
    EXPECT_EQ(built.errors, "");
    EXPECT_EQ(built.exitStatus, 0);
    EXPECT_EQ(runQuip(dir.path(), {"quip"}).output, std::string(kNewText) + "\n");
  }
}

TEST(QuipDbBuild, RemovesOnlyTheTemporaryFilesOfKilledBuilds) {
  TempDir dir;
  writeFile(dir.file("new.txt"), std::string(kNewText) + "\n");
  // A process that has ended stands for a build killed by SIGKILL.
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) {
    _exit(0);
  }
  // Reaping the child ends it for good, so its pid stands for the owner of a build killed before
  // it could clean up.
  waitpid(gone, nullptr, 0);
  const std::string name(250, 'n');  // the names stay short whatever the target's
  // temporaryPrefixFor gives the prefix used for temporary files beside this target, so the names
  // below are built exactly as the build would parse them.
  const std::string prefix = temporaryPrefixFor(name);
  const std::string dead = std::to_string(gone);
  // The one name the build may remove: the prefix, the dead pid, a dot and six letters.
  const std::string stale = prefix + dead + ".AbCdEf";
  enum Kind { kFile, kLocked, kDirectory, kLink };
  // Each kept name differs from that form in one way, or is not a plain file. They cover pid 1, a
  // pid with a leading space, plus or zero, no suffix, a suffix of another length or with another
  // character, a file another process holds locked, a directory and a link. All must survive the
  // build.
  const struct {
    std::string rest;  // after the prefix
    Kind kind;
  } kept[] = {
      {"1.AbCdEf", kFile},  // init never goes
      {" " + dead + ".AbCdEf", kFile},
      {"+" + dead + ".AbCdEf", kFile},
      {"0" + dead + ".AbCdEf", kFile},
      {dead, kFile},
      {dead + ".mynotes", kFile},
      {dead + ".AbCdE", kFile},
      {dead + ".AbCd-f", kFile},
      {dead + ".LoCkEd", kLocked},  // a live build in another process namespace
      {dead + ".FoLdEr", kDirectory},
      {dead + ".LiNkEd", kLink},
  };
  // Its content is not a database, so the build must decide by the name and the dead owner alone.
  writeFile(dir.file(stale), "half a database");
  std::vector<std::string> expected = {"new.txt", name};
  std::vector<int> locks;
  for (const auto& k : kept) {
    const std::string path = dir.file(prefix + k.rest);
    expected.push_back(prefix + k.rest);
    if (k.kind == kDirectory) {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    } else if (k.kind == kLink) {
      ASSERT_EQ(symlink("new.txt", path.c_str()), 0);
    } else {
      writeFile(path, "another's work");
    }
    // The descriptor stays open until the end of the test, so the lock lasts through the build;
    // the loop at the end closes them.
    if (k.kind == kLocked) {
      const int fd = open(path.c_str(), O_RDWR);
      ASSERT_TRUE(holdTemporaryLock(fd));
      locks.push_back(fd);
    }
  }
  const RunResult built = quipDb(dir.path(), {"build", "-o", name, "new.txt"});
  EXPECT_EQ(built.exitStatus, 0) << built.errors;
  // The removal must be the first line of output, directly followed by the spread report.
  EXPECT_EQ(built.output.rfind("removed " + stale + ", left by a build that was killed\nspread", 0),
            0U)
      << built.output;
  // listDirectory returns sorted names, so expected is sorted before the comparison.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listDirectory(dir.path()), expected);
  for (const int fd : locks) {
    close(fd);
  }
}

TEST(QuipDbBuild, LimitsAndSignalsOfTheCallerEndItCleanly) {
  if (runsWrapped()) {
    GTEST_SKIP() << "memory limits and signals would hit the tool that runs quip-db";
  }
  TempDir dir;
  std::string many;
  // 15598 entries of over 600 characters each, enough for every number to hold a distinct
  // quotation.
  for (int i = 0; i < 15598; ++i) {
    many += "Quotation " + std::to_string(i) + " " + std::string(600, 'q') + "\n%\n";
  }
  writeFile(dir.file("many.txt"), many);
  writeFile(dir.file("small.txt"), "One.\n%\nTwo.\n");
  std::string huge;
  // A million short entries, far more than the 15598 a database keeps.
  for (int i = 0; i < 1000000; ++i) {
    huge += "Quotation number " + std::to_string(i) + " is here.\n%\n";
  }
  writeFile(dir.file("huge.txt"), huge);
  const struct {
    const char* name;
    const char* script;
    std::vector<std::string> args;
    std::string output;  // of the script
    // False for every case run under the 150000 memory argument, which an address sanitizer's own
    // reservations would exceed.
    bool sanitizerSafe;
  } cases[] = {
      {"hang-ups and interrupts the caller ignores",
       "build_ignoring_signals.sh",
       {QUIP_DB_BINARY, "many.txt"},
       "0\n",
       true},
      {"a file-size limit",
       "build_under_limit.sh",
       {QUIP_DB_BINARY, "-f", "64", "small.txt"},
       "quip-db: x.db: the database needs about 377 kB and the file-size limit allows 33 kB;"
       " nothing written\n1\n",
       true},
      {"a larger collection under a file-size limit",
       "build_under_limit.sh",
       {QUIP_DB_BINARY, "-f", "1024", "many.txt"},
       "quip-db: x.db: the database needs about 11 MB and the file-size limit allows 524 kB;"
       " nothing written\n1\n",
       true},
      {"a million entries in 150 MB: only what is written is held",
       "build_under_limit.sh",
       {QUIP_DB_BINARY, "-v", "150000", "huge.txt"},
       "0\n",
       false},
      {"350 MB piped in through 150 MB",
       "build_generated.sh",
       {QUIP_DB_BINARY, "150000", "350000", "1000"},
       "kept the first 15598 quotations and left out 334402\n"
       "wrote x.db: 15598 quotations from 350000 entries in 1 source (0 duplicates, 0 empty"
       " skipped)\n0\n",
       false},
      {"too little memory for the one quotation to write",
       "build_generated.sh",
       {QUIP_DB_BINARY, "150000", "1", "200000000"},
       "quip-db: out of memory\n1\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#if defined(__SANITIZE_ADDRESS__)
    if (!c.sanitizerSafe) {
      continue;  // the sanitizer's own reservations exceed any such limit
    }
#endif
    const RunResult result = script(dir.path(), c.script, c.args);
    if (c.output == "0\n") {
      // What the build says before its status is of no interest here.
      EXPECT_EQ(result.output.substr(result.output.rfind('\n', result.output.size() - 2) + 1),
                c.output)
          << result.output;
    } else {
      EXPECT_EQ(result.output, c.output);
    }
    std::vector<std::string> expected = {"huge.txt", "many.txt", "small.txt"};
    // x.db must exist exactly when the status line is 0. Each round removes it so the next starts
    // without one.
    if (c.output.size() >= 2 && c.output.compare(c.output.size() - 2, 2, "0\n") == 0) {
      expected.emplace_back("x.db");
    }
    EXPECT_EQ(listDirectory(dir.path()), expected);
    unlink(dir.file("x.db").c_str());
  }
}

TEST(QuipDbBuild, RefusesEndlessSourcesAtTheirFirstFault) {
  // Read whole first, each of these grew until the system killed the build.
  const struct {
    const char* name;
    const char* command;  // run by sh
    std::string errors;   // the start of what it says
  } cases[] = {
      {"zeros", "build /dev/zero", "quip-db: /dev/zero:1: NUL byte\n"},
      {"zeros through a pipe", "cat /dev/zero | $QUIP_DB build -",
       "quip-db: standard input:1: NUL byte\n"},
      {"random bytes", "build /dev/urandom", "quip-db: /dev/urandom:"},
      {"good entries, then zeros",
       "(printf 'One.\\n%%\\nTwo\\n'; cat /dev/zero) | $QUIP_DB build -",
       "quip-db: standard input:4: NUL byte\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Commands that begin with build get $QUIP_DB in front; the pipelines already name it. The
    // environment below sets QUIP_DB for both.
    const std::string command = std::string(c.command).rfind("build", 0) == 0
                                    ? std::string("$QUIP_DB ") + c.command
                                    : std::string(c.command);
    RunRequest request;
    request.binary = "/bin/sh";
    request.argv = {"sh", "-c", command};
    request.directory = dir.path();
    request.timeoutSeconds = 60;  // a hang detector
    request.environment = {std::string("QUIP_DB=") + QUIP_DB_BINARY};
    const RunResult result = runProgram(request);
    EXPECT_EQ(result.errors.substr(0, c.errors.size()), c.errors);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_FALSE(result.timedOut);
    // Empty: the default fortunes.db was never created by a refused build.
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{});
  }
}

TEST(QuipDbBuild, ReadersSeeOnlyWholeDatabasesWhileItIsReplaced) {
  // Two readers run quip in a loop while the database is rebuilt over and
  // over; each run prints a whole quotation of either collection, or one
  // clean error line. QUIP_STRESS_SECONDS makes the run longer.
  if (runsWrapped()) {
    GTEST_SKIP() << "too slow under a tool";
  }
  TempDir dir;
  writeFile(dir.file("a.txt"), "Alpha one.\n%\nAlpha two.\n%\nAlpha three.\n");
  writeFile(dir.file("b.txt"), "Beta one.\n%\nBeta two.\n");
  ASSERT_EQ(quipDb(dir.path(), {"build", "a.txt"}).exitStatus, 0);
  const char* seconds = std::getenv("QUIP_STRESS_SECONDS");
  const RunResult result =
      script(dir.path(), "replace_while_reading.sh",
             {QUIP_BINARY, QUIP_DB_BINARY, seconds != nullptr ? seconds : "3"});
  ASSERT_EQ(result.exitStatus, 0);
  // The script's output is lines "runs N" and "builds N", which are summed, and "error" lines,
  // which are counted. Any other line fails the test.
  long runs = 0;
  long builds = 0;
  long errors = 0;
  size_t start = 0;
  while (start < result.output.size()) {
    const size_t end = result.output.find('\n', start);
    const std::string line = result.output.substr(start, end - start);
    // The last line need not end in a newline; start then jumps to the end and the loop stops.
    start = end == std::string::npos ? result.output.size() : end + 1;
    if (line.rfind("runs ", 0) == 0) {
      runs += std::stol(line.substr(5));
    } else if (line.rfind("builds ", 0) == 0) {
      builds += std::stol(line.substr(7));
    } else if (line == "error") {
      ++errors;
    } else {
      ADD_FAILURE() << line;
    }
  }
  EXPECT_GT(runs, 0);
  EXPECT_GT(builds, 0);
  // Reports the totals on the test's standard output for information; it is not an assertion.
  std::printf("%ld runs of quip against %ld builds: %ld clean error lines, the rest quotations\n",
              runs, builds, errors);
}

// One quotation of 300000 characters takes all 15598 numbers. 300000 × 15598 is about 4679 MB, in
// line with the 4686 MB estimate and above the 4295 MB cap, so the build must refuse before
// creating fortunes.db.
TEST(QuipDbBuild, RefusesADatabaseTooLargeBeforeWritingIt) {
  TempDir dir;
  writeFile(dir.file("huge.txt"), std::string(300000, 'h') + "\n");
  const RunResult result = quipDb(dir.path(), {"build", "huge.txt"});
  EXPECT_EQ(result.errors,
            "quip-db: fortunes.db: the database would take about 4686 MB, more than quip-db "
            "writes (4295 MB); nothing written\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"huge.txt"});
}

// Whether strace can inject faults here; the reason to skip when not.
std::string straceMissing() {
  // An empty result means strace can inject faults here; any other text is the reason to skip.
  // Tracing /bin/true finds hosts that forbid ptrace.
  if (runsWrapped()) {
    return "strace cannot trace a program run under another tool";
  }
  if (access(kStrace, X_OK) != 0) {
    return std::string(kStrace) + " is not installed (tools/install-packages test)";
  }
  TempDir dir;
  if (run(dir.path(), kStrace, {"strace", "-qq", "-o", "/dev/null", "/bin/true"}).exitStatus != 0) {
    return "strace may not trace here (no ptrace)";
  }
  return "";
}

// Runs "quip-db build --force new.txt" in directory under strace with the
// options that inject faults (DATABASE: the -P paths of fortunes.db there);
// the errors come without strace's own notes.
RunResult buildUnderStrace(const std::string& directory, const std::vector<std::string>& strace) {
  // -f follows child processes, -qq silences attach notes, and -o /dev/null discards the trace, so
  // only the injected faults affect the run.
  std::vector<std::string> args = {"strace", "-f", "-qq", "-o", "/dev/null"};
  for (const std::string& option : strace) {
    // The database by the name quip-db gives it and by the one strace
    // finds behind a descriptor.
    if (option == "DATABASE") {
      char resolved[PATH_MAX];
      if (realpath((directory + "/fortunes.db").c_str(), resolved) == nullptr) {
        ADD_FAILURE() << "no fortunes.db in " << directory;
        return {};
      }
      // Following a -P already in the options, this yields -P fortunes.db -P RESOLVED. The
      // injection then hits only system calls on the database under either name.
      args.insert(args.end(), {"fortunes.db", "-P", resolved});
    } else {
      args.push_back(option);
    }
  }
  args.insert(args.end(), {QUIP_DB_BINARY, "build", "--force", "new.txt"});
  RunRequest request;
  request.binary = kStrace;
  request.argv = args;
  request.directory = directory;
  request.timeoutSeconds = 60;
#if defined(__SANITIZE_ADDRESS__)
  // The leak checker refuses to run under a tracer.
  const char* given = std::getenv("ASAN_OPTIONS");
  // Keeps any options already set and adds detect_leaks=0 at the end.
  request.environment = {"ASAN_OPTIONS=" + std::string(given != nullptr ? given : "") +
                         ":detect_leaks=0"};
#endif
  RunResult built = runProgram(request);
  std::string errors;
  for (size_t start = 0, end = 0; start < built.errors.size(); start = end + 1) {
    end = built.errors.find('\n', start);
    // Each line keeps its newline. Lines strace writes itself begin with "strace: " and are
    // dropped.
    const std::string line = built.errors.substr(start, end - start + 1);
    errors += line.rfind("strace: ", 0) == 0 ? "" : line;
  }
  built.errors = errors;
  return built;
}

// Each case fails one step of replacing the old database. The old file must then stay: same inode,
// mode and owner, an unchanged listing, quip printing the old text, and check passing.
TEST(QuipDbBuild, AFaultInTheLastStepsLeavesTheOldDatabase) {
  const std::string missing = straceMissing();
  if (!missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const bool root = geteuid() == 0;
  const struct {
    const char* name;
    std::vector<std::string> strace;  // the options that inject the faults
    bool otherOwner;                  // fortunes.db belongs to another user (root only)
    bool hotJournal;                  // a writer crashed mid-transaction on fortunes.db
    std::string errors;
  } cases[] = {
      {"the permission bits",
       {"-e", "inject=fchmod:error=EIO"},
       false,
       false,
       "quip-db: fortunes.db: cannot give the new file its permission bits: Input/output error;"
       " nothing written\n"},
      {"the owner",
       {"-e", "inject=fchown:error=EPERM"},
       true,
       false,
       "quip-db: fortunes.db: cannot give the new file the owner and group of the old: Operation"
       " not permitted; nothing written\n"},
      {"the file to disk",
       {"-e", "inject=fsync:error=EIO:when=1"},
       false,
       false,
       "quip-db: fortunes.db: cannot put the new file on disk: Input/output error; nothing"
       " written\n"},
      {"the directory to disk",
       {"-e", "inject=fsync:error=EIO:when=2"},
       false,
       false,
       "quip-db: fortunes.db: cannot put its directory on disk: Input/output error; the old file"
       " stays\n"},
      {"the move",
       {"-e", "inject=rename,renameat,renameat2:error=EIO"},
       false,
       false,
       "quip-db: fortunes.db: cannot move the new file into place: Input/output error; nothing"
       " written\n"},
      {"the rollback of a hot journal",
       {"-P", "DATABASE", "-e", "inject=pwrite64:error=EIO"},
       false,
       true,
       "quip-db: fortunes.db: cannot settle what an earlier writer left beside it: disk I/O error"
       " (Input/output error); nothing written\n"},
      {"the rollback and then the move",
       {"-P", "DATABASE", "-e", "inject=pwrite64,rename,renameat,renameat2:error=EIO"},
       false,
       true,
       "quip-db: fortunes.db: cannot settle what an earlier writer left beside it: disk I/O error"
       " (Input/output error); nothing written\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherOwner && !root) {
      continue;  // only root can give a file to another user
    }
    TempDir dir;
    writeFile(dir.file("old.txt"), std::string(kOldText) + "\n");
    writeFile(dir.file("new.txt"), std::string(kNewText) + "\n");
    ASSERT_EQ(quipDb(dir.path(), {"build", "old.txt"}).exitStatus, 0);
    const std::string database = dir.file("fortunes.db");
    ASSERT_EQ(chmod(database.c_str(), 0644), 0);
    if (c.otherOwner) {
      ASSERT_EQ(chown(database.c_str(), 12345, 23456), 0);
    }
    std::vector<std::string> expected = {"fortunes.db", "new.txt", "old.txt"};
    if (c.hotJournal) {
      crashWhileWriting(database,
                        "PRAGMA cache_size = 1; BEGIN; UPDATE fortunes SET fortune = 'torn';");
      // Index 1 keeps the list sorted: fortunes.db, fortunes.db-journal, new.txt, old.txt.
      expected.insert(expected.begin() + 1, "fortunes.db-journal");
    }
    struct stat before {};
    ASSERT_EQ(stat(database.c_str(), &before), 0);
    const RunResult built = buildUnderStrace(dir.path(), c.strace);
    const std::string& errors = built.errors;
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(built.output, "");
    EXPECT_EQ(built.exitStatus, 1);
    EXPECT_EQ(listDirectory(dir.path()), expected);
    struct stat after {};
    ASSERT_EQ(stat(database.c_str(), &after), 0);
    // The same inode means the old file was never replaced, not merely rewritten with equal
    // content.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    // The old database, its journal rolled back by the first reader.
    EXPECT_EQ(runQuip(dir.path(), {"quip"}).output, std::string(kOldText) + "\n");
    EXPECT_EQ(quipDb(dir.path(), {"check"}).exitStatus, 0);
  }
}

// Here the new database is already in place when the fault hits. The build exits 0 and warns,
// naming the old file it could not remove.
TEST(QuipDbBuild, AFaultOnceTheNewDatabaseIsInPlaceIsNamed) {
  const std::string missing = straceMissing();
  if (!missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const struct {
    const char* name;
    std::vector<std::string> strace;
    std::string errors;  // with LEFTOVER for the name of the file left behind
  } cases[] = {
      {"the removal of the old file",
       {"-e", "inject=unlink,unlinkat:error=EIO"},
       "quip-db: warning: fortunes.db: the new database is in place, but the old one stays as"
       " LEFTOVER: Input/output error; the next build removes it\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.file("old.txt"), std::string(kOldText) + "\n");
    writeFile(dir.file("new.txt"), std::string(kNewText) + "\n");
    ASSERT_EQ(quipDb(dir.path(), {"build", "old.txt"}).exitStatus, 0);
    const RunResult built = buildUnderStrace(dir.path(), c.strace);
    EXPECT_EQ(built.exitStatus, 0);
    std::vector<std::string> names = listDirectory(dir.path());
    // Four names: the leftover, fortunes.db, new.txt and old.txt. The leftover must sort first,
    // which the prefix check below confirms.
    ASSERT_EQ(names.size(), 4U);
    const std::string leftover = names[0];
    EXPECT_EQ(leftover.rfind(temporaryPrefixFor("fortunes.db"), 0), 0U) << leftover;
    std::string errors = c.errors;
    // 8 is the length of "LEFTOVER".
    errors.replace(errors.find("LEFTOVER"), 8, leftover);
    EXPECT_EQ(built.errors, errors);
    EXPECT_EQ(runQuip(dir.path(), {"quip"}).output, std::string(kNewText) + "\n");
    // The leftover is the old database, whole, until the next build removes it.
    EXPECT_EQ(quipDb(dir.path(), {"export", leftover}).output, std::string(kOldText) + "\n%\n");
    const RunResult next = quipDb(dir.path(), {"build", "--force", "new.txt"});
    // The next build treats the leftover as a killed build's temporary file and removes it before
    // writing.
    EXPECT_EQ(next.output.rfind("removed " + leftover + ", left by a build that was killed\n", 0),
              0U)
        << next.output;
    EXPECT_EQ(listDirectory(dir.path()),
              (std::vector<std::string>{"fortunes.db", "new.txt", "old.txt"}));
  }
}

// For each mode, the owner of a database that the mode makes read-only replaces it with --force in
// a directory that is theirs. The new file must keep the mode, owner and group. Run as root, the
// build goes through setpriv as uid and gid 65534, since root would pass any permission check.
TEST(QuipDbBuild, ForceReplacesAReadOnlyDatabaseForItsOwner) {
  if (runsWrapped()) {
    GTEST_SKIP() << "the build runs as another user through setpriv";
  }
  const bool root = geteuid() == 0;
  if (root && access(kSetpriv, X_OK) != 0) {
    GTEST_SKIP() << "root writes any file; " << kSetpriv << " would run the build as its owner";
  }
  for (const mode_t mode : {0444, 0400, 0640}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    // Root stands for the owner through setpriv, as user and group nobody.
    const uid_t owner = root ? 65534 : geteuid();
    const gid_t group = root ? 65534 : getegid();
    // Lets the build running as 65534 reach the own directory below the temporary one.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("own").c_str(), 0755), 0);
    const std::string home = dir.file("own");
    writeFile(home + "/old.txt", std::string(kOldText) + "\n");
    writeFile(home + "/new.txt", std::string(kNewText) + "\n");
    ASSERT_EQ(quipDb(home, {"build", "old.txt"}).exitStatus, 0);
    const std::string database = home + "/fortunes.db";
    if (root) {
      // Everything the build touches belongs to the owner, so the build needs no privilege beyond
      // being that owner.
      for (const std::string& path : {home, home + "/old.txt", home + "/new.txt", database}) {
        ASSERT_EQ(chown(path.c_str(), owner, group), 0);
      }
    }
    ASSERT_EQ(chmod(database.c_str(), mode), 0);
    const RunResult built =
        root ? run(home, kSetpriv,
                   {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", QUIP_DB_BINARY,
                    "build", "--force", "new.txt"})
             : quipDb(home, {"build", "--force", "new.txt"});
    EXPECT_EQ(built.errors, "");
    EXPECT_EQ(built.exitStatus, 0);
    struct stat info {};
    ASSERT_EQ(stat(database.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(info.st_uid, owner);
    EXPECT_EQ(info.st_gid, group);
    // Makes the file readable again for the quip run below, whatever mode the case set.
    ASSERT_EQ(chmod(database.c_str(), 0644), 0);
    EXPECT_EQ(runQuip(home, {"quip"}).output, std::string(kNewText) + "\n");
    EXPECT_EQ(listDirectory(home), (std::vector<std::string>{"fortunes.db", "new.txt", "old.txt"}));
  }
}

// As root, the new database must take the old file's owner, group and mode, including the
// set-group-ID bit, instead of root's.
TEST(QuipDbBuild, RootKeepsTheOwnerAndGroupOfTheFileItReplaces) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root replaces another user's file";
  }
  TempDir dir;
  writeFile(dir.file("old.txt"), std::string(kOldText) + "\n");
  writeFile(dir.file("new.txt"), std::string(kNewText) + "\n");
  ASSERT_EQ(quipDb(dir.path(), {"build", "old.txt"}).exitStatus, 0);
  const std::string database = dir.file("fortunes.db");
  ASSERT_EQ(chown(database.c_str(), 12345, 23456), 0);
  // chmod comes after chown, so the bits are set on the final owner and group.
  ASSERT_EQ(chmod(database.c_str(), 02640), 0);
  const RunResult built = quipDb(dir.path(), {"build", "--force", "new.txt"});
  EXPECT_EQ(built.exitStatus, 0) << built.errors;
  struct stat info {};
  ASSERT_EQ(stat(database.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 12345U);
  EXPECT_EQ(info.st_gid, 23456U);
  EXPECT_EQ(info.st_mode & 07777, 02640U);  // the set-group-ID bit outlives the change of owner
  EXPECT_EQ(runQuip(dir.path(), {"quip"}).output, std::string(kNewText) + "\n");
}

// A database of three quotations spread over the numbers, with lengths that
// the tests then change.
void tinyDatabase(const std::string& dir) {
  // The lengths are 6, 40 and 4. Over 15598 numbers the three quotations take 5200, 5199 and 5199.
  writeFile(dir + "/tiny.txt", "Short.\n%\nA longer one, of forty characters or so.\n%\nMid.\n");
  ASSERT_EQ(quipDb(dir, {"build", "-o", "tiny.db", "tiny.txt"}).exitStatus, 0);
}

TEST(QuipDbReports, PrintExactlyWhatTheyFind) {
  TempDir dir;
  tinyDatabase(dir.path());
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string output;
    int exitStatus;
  } cases[] = {
      {"stats",
       {"stats", "tiny.db"},
       "quotations: 3 distinct over 15598 of the 15598 numbers\n"
       "length in characters: minimum 4, median 6.0, maximum 40\n"
       "quip -l accepts 0 numbers (0.0%), quip -s 15598 (100.0%), at 160 characters\n"
       "     4..7      ######################################## 10399\n"
       "     8..11                                              0\n"
       "    12..15                                              0\n"
       "    16..19                                              0\n"
       "    20..23                                              0\n"
       "    24..27                                              0\n"
       "    28..31                                              0\n"
       "    32..35                                              0\n"
       "    36..39                                              0\n"
       "    40..40     ###################                      5199\n",
       0},
      {"search",
       {"search", "long", "tiny.db"},
       "#5201\nA longer one, of forty characters or so.\n%\n",
       0},
      {"search, word boundary and case",
       {"search", "-i", "\\bMID\\b", "tiny.db"},
       "#10400\nMid.\n%\n",
       0},
      {"export",
       {"export", "tiny.db"},
       "Short.\n%\nA longer one, of forty characters or so.\n%\nMid.\n%\n",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = quipDb(dir.path(), c.args);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exitStatus, c.exitStatus);
  }
}

TEST(QuipDbReports, AnIndexThatLacksRowsMisleadsNoReport) {
  // An index on length that holds only the rows past 10000, its schema
  // rewritten to claim the whole table: the library's quick check misses it.
  TempDir dir;
  tinyDatabase(dir.path());
  writeFile(dir.file("damaged.db"), readFile(dir.file("tiny.db")));
  runSql(dir.file("damaged.db"),
         "DROP INDEX fortunes_length;"
         " CREATE INDEX fortunes_length ON fortunes (length) WHERE id > 10000;"
         " PRAGMA writable_schema = ON; UPDATE sqlite_master"
         " SET sql = 'CREATE INDEX fortunes_length ON fortunes (length)'"
         " WHERE name = 'fortunes_length';");
  const RunResult checked = quipDb(dir.path(), {"check", "damaged.db"});
  // The index lacks rows 1 to 10000, yet the expected line reads "at least 100" and names only the
  // first five.
  EXPECT_EQ(checked.output,
            "damaged.db: does not conform (15598 of 15598 numbers name exactly one quotation)\n"
            "  index fortunes_length disagrees with the table: at least 100, e.g. row 1 missing,"
            " row 2 missing, row 3 missing, row 4 missing, row 5 missing\n");
  EXPECT_EQ(checked.exitStatus, 1);
  // stats and export of the damaged copy must match those of tiny.db exactly, whatever the index
  // holds.
  for (const char* command : {"stats", "export"}) {
    SCOPED_TRACE(command);
    const RunResult sound = quipDb(dir.path(), {command, "tiny.db"});
    const RunResult damaged = quipDb(dir.path(), {command, "damaged.db"});
    EXPECT_EQ(damaged.output, sound.output);
    EXPECT_EQ(damaged.exitStatus, 0);
  }
}

TEST(QuipDbReports, StatsReadsLengthsOfEveryKindAsQuipDoes) {
  TempDir dir;
  // The text '4', the real 120.5 and the blob are the three non-integer lengths. The 64-bit
  // extremes come out as 2147483647 and -2147483648, so the ten bins of 429496730 span the
  // 4294967296 values between them. Only the largest exceeds 160, so -l accepts 1 of 6 numbers
  // (16.7%) and -s the other 5 (83.3%).
  runSql(dir.file("odd.db"),
         "CREATE TABLE fortunes (id, fortune, length);"
         "INSERT INTO fortunes VALUES (1, 'x', 5), (2, 'y', '4'), (3, 'z', 9223372036854775807),"
         " (4, 'w', -9223372036854775808), (5, 'v', 120.5), (6, 'u', x'3737');");
  const RunResult result = quipDb(dir.path(), {"stats", "odd.db"});
  EXPECT_EQ(result.output,
            "quotations: 6 distinct over 6 of the 15598 numbers\n"
            "lengths not stored as integers: 3, counted as quip reads them\n"
            "length in characters: minimum -2147483648, median 41.0, maximum 2147483647\n"
            "quip -l accepts 1 number (16.7%), quip -s 5 (83.3%), at 160 characters\n"
            "-2147483648..-1717986919 ##########                               1\n"
            "-1717986918..-1288490189                                          0\n"
            "-1288490188..-858993459                                          0\n"
            "-858993458..-429496729                                          0\n"
            "-429496728..1                                               0\n"
            "     2..429496731 ######################################## 4\n"
            "429496732..858993461                                          0\n"
            "858993462..1288490191                                          0\n"
            "1288490192..1717986921                                          0\n"
            "1717986922..2147483647 ##########                               1\n");
  // A signal of 0 means stats ended on its own, not killed by a signal, with these extremes.
  EXPECT_EQ(result.signal, 0);
}

TEST(QuipDbReports, ExportNamesEveryTextThatWouldNotReadBackTheSame) {
  TempDir dir;
  // Rows 1 and 5 are plain. Row 2 starts with a newline, row 3 has a CR at a line end, row 4 holds
  // a line of only %, rows 6 and 7 are only separators and blanks, and row 8 is a single space.
  // Export writes all eight, warns once per affected row in id order, sums them up as 6 and exits
  // 1.
  runSql(
      dir.file("odd.db"),
      "CREATE TABLE fortunes (id INTEGER PRIMARY KEY, fortune, length);"
      "INSERT INTO fortunes VALUES (1, 'Fine.', 5), (2, char(10) || 'Leading blank line.', 20),"
      " (3, 'CR line end' || char(13) || char(10) || 'here', 17), (4, 'one' || char(10) ||"
      " '%' || char(10) || 'two', 9), (5, 'Fine too.', 9), (6, '%', 1), (7, '%' || char(10) || ' ',"
      " 3), (8, ' ', 1);");
  const RunResult result = quipDb(dir.path(), {"export", "odd.db"});
  EXPECT_EQ(result.errors,
            "quip-db: warning: quotation 2 will not read back the same: blank lines around it or "
            "carriage returns at its line ends are not kept\n"
            "quip-db: warning: quotation 3 will not read back the same: blank lines around it or "
            "carriage returns at its line ends are not kept\n"
            "quip-db: warning: quotation 4 will not read back the same: it holds a line of only "
            "%, so it reads back as 2 quotations\n"
            "quip-db: warning: quotation 6 will not read back the same: its lines are all "
            "separators or blank, so it reads back as nothing\n"
            "quip-db: warning: quotation 7 will not read back the same: its lines are all "
            "separators or blank, so it reads back as nothing\n"
            "quip-db: warning: quotation 8 will not read back the same: it is blank, so it reads "
            "back as nothing\n"
            "quip-db: 6 quotations will not read back the same from this export\n");
  EXPECT_EQ(result.exitStatus, 1);
  // The output keeps row 2's leading newline as stored; only the warning says it will be lost on
  // reading back.
  EXPECT_EQ(result.output.rfind("Fine.\n%\n\nLeading blank line.\n%\n", 0), 0U);
}

TEST(QuipDbReports, FailWhenTheirOutputCannotBeWritten) {
  TempDir dir;
  tinyDatabase(dir.path());
  // Every command, --help and --version included, must turn a standard output that fails with
  // ENOSPC into one error line and status 1.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"export", "tiny.db"}, std::vector<std::string>{"stats", "tiny.db"},
        std::vector<std::string>{"search", "o", "tiny.db"},
        std::vector<std::string>{"check", "tiny.db"}, std::vector<std::string>{"--help"},
        std::vector<std::string>{"--version"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult result = quipDb(dir.path(), args, StdoutMode::kFull);
    EXPECT_EQ(result.errors, "quip-db: write error: No space left on device\n");
    EXPECT_EQ(result.exitStatus, 1);
  }
}

TEST(QuipDbReports, HostileFilesEndPromptlyWithAClearLine) {
  TempDir dir;
  // Opening a FIFO for reading waits for a writer, and the view's recursive query has no end. Both
  // must be refused promptly, and timedOut staying false shows that neither run was stopped by the
  // runner.
  ASSERT_EQ(mkfifo(dir.file("pipe.db").c_str(), 0644), 0);
  runSql(dir.file("view.db"),
         "CREATE VIEW fortunes (id, fortune, length) AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL"
         " SELECT i + 1 FROM n) SELECT i, 'x', 1 FROM n;");
  const struct {
    const char* file;
    std::string errors;
    std::string checkOutput;
  } cases[] = {
      {"pipe.db", "quip-db: pipe.db: not a regular file\n", ""},
      {"view.db", "quip-db: view.db: fortunes is a view, not a table\n",
       "view.db: does not conform (0 of 15598 numbers name exactly one quotation)\n"
       "  fortunes is a view, not a table\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"stats", c.file}, std::vector<std::string>{"export", c.file},
          std::vector<std::string>{"search", "x", c.file}}) {
      const RunResult result = quipDb(dir.path(), args);
      EXPECT_EQ(result.errors, c.errors) << args[0];
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_FALSE(result.timedOut);
    }
    const RunResult checked = quipDb(dir.path(), {"check", c.file});
    EXPECT_EQ(checked.output, c.checkOutput);
    // check reports the view on standard output as a finding of nonconformance, but the FIFO as an
    // error on standard error.
    EXPECT_EQ(checked.errors, c.checkOutput.empty() ? c.errors : "");
    EXPECT_EQ(checked.exitStatus, 1);
  }
}

// Each case changes a fresh copy, x.db, and check must still conform: upper-case table and column
// names, a generated length column, and WAL mode, which adds a warning.
TEST(QuipDbCheck, ReadsNamesInAnyCaseAndWarnsOfCompanions) {
  TempDir dir;
  tinyDatabase(dir.path());
  const struct {
    const char* name;
    const char* sql;
    std::string output;
  } cases[] = {
      {"names in another case",
       "ALTER TABLE fortunes RENAME TO t; CREATE TABLE FORTUNES (ID INTEGER PRIMARY KEY,"
       " Fortune TEXT, LENGTH INTEGER); INSERT INTO FORTUNES SELECT * FROM t; DROP TABLE t;"
       " CREATE INDEX l ON FORTUNES (LENGTH);",
       "x.db: conforms (15598 of 15598 numbers name exactly one quotation)\n"},
      {"a generated length",
       "CREATE TABLE g (id INTEGER PRIMARY KEY, fortune TEXT,"
       " length INTEGER GENERATED ALWAYS AS (length(fortune)));"
       " INSERT INTO g (id, fortune) SELECT id, fortune FROM fortunes; DROP TABLE fortunes;"
       " ALTER TABLE g RENAME TO fortunes; CREATE INDEX l ON fortunes (length);",
       "x.db: conforms (15598 of 15598 numbers name exactly one quotation)\n"},
      {"WAL mode", "PRAGMA journal_mode = WAL;",
       "x.db: conforms (15598 of 15598 numbers name exactly one quotation)\n"
       "  warning: in WAL mode: each run of quip leaves x.db-wal and x.db-shm beside it\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string copy = dir.file("x.db");
    writeFile(copy, readFile(dir.file("tiny.db")));
    runSql(copy, c.sql);
    const RunResult result = quipDb(dir.path(), {"check", "x.db"});
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exitStatus, 0);
    // Removes the copy and any WAL companions, so the next case starts from tiny.db alone.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      unlink((copy + suffix).c_str());
    }
  }
  // A writer that crashed mid-transaction leaves a journal that check names.
  writeFile(dir.file("x.db"), readFile(dir.file("tiny.db")));
  // The journal is hot, so check refuses with status 1 instead of reading, leaving the rollback to
  // the next reader.
  crashWhileWriting(dir.file("x.db"),
                    "PRAGMA cache_size = 1; BEGIN; UPDATE fortunes SET fortune = fortune || 'x';");
  const RunResult hot = quipDb(dir.path(), {"check", "x.db"});
  EXPECT_EQ(hot.errors,
            "quip-db: x.db: cannot read the database: a journal lies beside it: a writer crashed "
            "or is writing, and the next reader of the database rolls it back\n");
  EXPECT_EQ(hot.exitStatus, 1);
}

}  // namespace
