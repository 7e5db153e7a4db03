/*
 * Shared test helpers: temporary folders, SQLite databases built from SQL, capture of standard
 * output, small file and folder helpers, and a child-process runner. runProgram chains three
 * steps. invocationFor may rewrite the program, its arguments and its times to run under the
 * QUIP_TEST_WRAPPER tool. startChild makes the pipes, forks and sets up the child's streams.
 * collectUntilExit feeds input, drains output and errors, and reaps the child or kills it when it
 * overruns. The last two share a ChildStreams whose descriptors read -1 once closed, and every
 * later step checks for that.
 */
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// A first pass adds owner read, write and search to every real folder, so that remove_all can
// enter and empty it. Every failure goes into error instead of throwing, since this runs from a
// destructor.
void removeTree(const std::string& path) {
  // Folders a test made unreadable or unwritable are opened up first.
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           path, std::filesystem::directory_options::skip_permission_denied, error)) {
    if (entry.is_directory(error) && !entry.is_symlink(error)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, error);
    }
  }
  std::filesystem::remove_all(path, error);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // With TMPDIR unset this gives "/tmp/quip-test-XXXXXX". mkdtemp rewrites the Xs in place, so it
  // needs a writable, NUL-ended copy of the pattern.
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/quip-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // On failure path_ keeps the unexpanded pattern. Its later removal finds nothing and reports
  // nothing.
  if (mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
  }
  path_ = buffer.data();
}

TempDir::~TempDir() { removeTree(path_); }

void runSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK) << path;
  char* message = nullptr;
  const int status = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  // sqlite3_exec stops at the first failing statement. The message it allocates is shown with the
  // SQL and freed with sqlite3_free, which also accepts null.
  EXPECT_EQ(status, SQLITE_OK) << (message != nullptr ? message : "") << "\n" << sql;
  sqlite3_free(message);
  sqlite3_close(db);
}

const char* const kPlainFortunesTable = "fortunes (id INTEGER, fortune TEXT, length INTEGER)";

void createFortunes(const std::string& path, const std::vector<std::string>& rows,
                    bool indexOnLength, const char* table) {
  // All inserts run in one transaction, so thousands of rows cost one commit rather than one each.
  std::string sql = std::string("BEGIN; CREATE TABLE ") + table + ";";
  for (const std::string& row : rows) {
    sql += "INSERT INTO fortunes VALUES " + row + ";";
  }
  // Looking a number up should not scan the table, as in a real collection.
  sql += "CREATE INDEX fortunes_id ON fortunes (id);";
  if (indexOnLength) {
    sql += "CREATE INDEX fortunes_length ON fortunes (length);";
  }
  sql += "COMMIT;";
  runSql(path, sql);
}

std::string captureStdout(const std::function<void()>& fn) {
  // Flushed first so that text already buffered goes to the real standard output, not into the
  // capture.
  std::fflush(stdout);
  std::FILE* sink = std::tmpfile();
  // Keeps a duplicate of the real descriptor so it can be put back after fn runs.
  const int saved = dup(STDOUT_FILENO);
  dup2(fileno(sink), STDOUT_FILENO);
  fn();
  // Pushes fn's buffered output into the sink before the descriptor is restored; without it that
  // text would appear later on the real stdout.
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string text;
  // The writes went through a descriptor that shares the sink's file offset, which now sits at the
  // end, so it is moved back to the start before reading.
  std::rewind(sink);
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, sink)) > 0) {
    text.append(buffer, got);
  }
  std::fclose(sink);
  return text;
}

const char* const kUsageScreenBody =
    " [-h] [-l [-n]] [-s [-n]] [-w]\n"
    "   -h  -- Print this help screen\n"
    "   -l  -- Use only quotations longer than the length specified with -n,\n"
    "\tor 160 characters if -n is not used\n"
    "   -s  -- Use only quotations shorter than the length specified with -n,\n"
    "\tor 160 characters if -n is not used\n"
    "   -n  -- Override the length used by -l and -s to determine\n"
    "\t\"long\" and \"short\" messages (default 160 characters)\n"
    "   -w  -- Wait for a user input before terminating\n";

void writeFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

std::string readFile(const std::string& path) {
  std::string text;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return text;
  }
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, got);
  }
  std::fclose(file);
  return text;
}

std::vector<std::string> listDirectory(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code form turns a missing folder into an empty list rather than an exception. The
  // iterator never yields "." or "..".
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted so that comparisons do not depend on the order the filesystem lists entries in.
  std::sort(names.begin(), names.end());
  return names;
}

bool runsWrapped() {
  // Same test as invocationFor: an empty value counts as unset.
  const char* wrapper = std::getenv("QUIP_TEST_WRAPPER");
  return wrapper != nullptr && *wrapper != '\0';
}

namespace {

// The program to execute, its arguments and how long to give it: the
// request's own, or those of the tool that QUIP_TEST_WRAPPER names, which
// then shows the program its real file's path and slows it down.
struct Invocation {
  std::string binary;
  std::vector<std::string> args;
  double timeoutSeconds = 0;
  // 300 ms, the delay that RunResult::stillWaiting refers to.
  double waitingSeconds = 0.3;
};

Invocation invocationFor(const RunRequest& request) {
  Invocation invocation{request.binary, request.argv, request.timeoutSeconds};
  const char* wrapper = std::getenv("QUIP_TEST_WRAPPER");
  if (wrapper == nullptr || *wrapper == '\0') {
    return invocation;
  }
  std::vector<std::string> words;
  std::string word;
  // Splits on single spaces and drops empty words. A wrapper of "tool -q" gives {"tool", "-q"}.
  for (const char* p = wrapper;; ++p) {
    if (*p == ' ' || *p == '\0') {
      if (!word.empty()) {
        words.push_back(word);
      }
      word.clear();
      if (*p == '\0') {
        break;
      }
    } else {
      word += *p;
    }
  }
  // argv[0] becomes the binary's real path, the wrapper's words go in front, and the first word
  // becomes the file to execute. Binary /b/quip with argv {"quip", "-l"} under "tool -q" runs
  // "tool" with {"tool", "-q", "/b/quip", "-l"}. Requires a non-empty request.argv.
  invocation.args[0] = invocation.binary;
  invocation.args.insert(invocation.args.begin(), words.begin(), words.end());
  invocation.binary = words.front();
  // Both times grow twentyfold, turning a 60 s limit into 1200 s and the 0.3 s wait into 6 s.
  invocation.timeoutSeconds *= 20;
  invocation.waitingSeconds *= 20;
  return invocation;
}

// The parent's ends of the child's standard streams; -1 once closed.
struct ChildStreams {
  int input = -1;
  int output = -1;
  int errors = -1;
};

// Forks and executes the invocation with its streams set up as asked.
pid_t startChild(const RunRequest& request, const Invocation& invocation, ChildStreams* streams) {
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  int inPipe[2] = {-1, -1};
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0 || pipe(inPipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return -1;
  }
  // The child gets the parent's whole environment with the request's entries added after it.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    environment.emplace_back(*entry);
  }
  environment.insert(environment.end(), request.environment.begin(), request.environment.end());
  std::vector<char*> envp;
  // argv and envp point into these local vectors, which the forked child inherits as copies.
  for (std::string& entry : environment) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  std::vector<std::string> args = invocation.args;
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    // directory must name an existing folder. chdir on an empty string fails, so the child then
    // exits 126.
    if (chdir(request.directory.c_str()) != 0) {
      _exit(126);
    }
    switch (request.stdinMode) {
      case StdinMode::kEmpty: {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        close(null);
        break;
      }
      case StdinMode::kClosed:
        close(STDIN_FILENO);
        break;
      case StdinMode::kOpenPipe:
      // kOpenPipe and kText are wired alike. They differ only in whether collectUntilExit closes
      // the parent's write end at once.
      case StdinMode::kText:
        dup2(inPipe[0], STDIN_FILENO);
        break;
    }
    switch (request.stdoutMode) {
      case StdoutMode::kCapture:
      // kReaderLeavesEarly starts as a normal capture. The parent closes its read end after one
      // byte, so the child's later writes find no reader.
      case StdoutMode::kReaderLeavesEarly:
        dup2(outPipe[1], STDOUT_FILENO);
        break;
      case StdoutMode::kClosed:
        close(STDOUT_FILENO);
        break;
      case StdoutMode::kFull: {
        // Every write to /dev/full fails, with no space left.
        const int full = open("/dev/full", O_WRONLY);
        dup2(full, STDOUT_FILENO);
        close(full);
        break;
      }
    }
    dup2(errPipe[1], STDERR_FILENO);
    // Closes the original pipe descriptors after they are duplicated. A stray copy of the input
    // pipe's write end in the child would keep its standard input from ever reaching end of file.
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]}) {
      close(fd);
    }
    // The parent may have ignored SIGPIPE, and an ignored signal stays ignored across exec.
    // Restoring the default lets a write to a vanished reader end the child by that signal.
    signal(SIGPIPE, SIG_DFL);
    // execvpe searches PATH, so a wrapper may be named without its folder.
    execvpe(invocation.binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent keeps only its own ends. Output then reaches end of file once the child closes its
  // side, and writing to a child that has ended fails instead of blocking.
  close(outPipe[1]);
  close(errPipe[1]);
  close(inPipe[0]);
  *streams = {inPipe[1], outPipe[0], errPipe[0]};
  return pid;
}

// Feeds standard input as asked, collects the output and waits for the child
// to end (or kills it when it overruns its time).
void collectUntilExit(const RunRequest& request, const Invocation& invocation, pid_t pid,
                      ChildStreams* streams, RunResult* result) {
  if (request.stdinMode == StdinMode::kText) {
    // Writing to a child that exits without reading its input then returns an error rather than
    // killing the test process. This stays in force for the rest of the process.
    signal(SIGPIPE, SIG_IGN);
    const std::string& text = request.stdinText;
    if (!text.empty() && write(streams->input, text.data(), text.size()) < 0) {
      ADD_FAILURE() << "could not feed standard input";
    }
  }
  // Closing gives the child end of file on its input. kOpenPipe keeps the pipe open so the child
  // can be seen waiting on it.
  if (request.stdinMode != StdinMode::kOpenPipe) {
    close(streams->input);
    streams->input = -1;
  }
  if (request.stdoutMode == StdoutMode::kReaderLeavesEarly) {
    // Read one byte at most, then leave, as `head -c 1` would.
    char byte = 0;
    // Blocks until the first byte or end of file.
    if (read(streams->output, &byte, 1) == 1) {
      result->output.push_back(byte);
    }
    close(streams->output);
    streams->output = -1;
  }

  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    // poll skips entries whose descriptor is negative, so closed streams drop out. The 20 ms
    // timeout sets how often the exit, wait and time limits are checked.
    pollfd fds[2] = {{streams->output, POLLIN, 0}, {streams->errors, POLLIN, 0}};
    poll(fds, 2, 20);
    char buffer[65536];
    for (int k = 0; k < 2; ++k) {
      // POLLHUP is read too, so that end of file is noticed and the descriptor closed and marked
      // -1.
      if (fds[k].fd >= 0 && (fds[k].revents & (POLLIN | POLLHUP)) != 0) {
        const ssize_t got = read(fds[k].fd, buffer, sizeof buffer);
        if (got > 0) {
          (k == 0 ? result->output : result->errors).append(buffer, static_cast<size_t>(got));
        } else {
          close(fds[k].fd);
          (k == 0 ? streams->output : streams->errors) = -1;
        }
      }
    }
    if (waitpid(pid, &status, WNOHANG) == pid) {
      break;
    }
    // With kOpenPipe only: once the wait has passed and the child is still running, records the
    // output so far and closes its input, letting a program that waits for a key end. This happens
    // once, as input is then -1.
    if (streams->input >= 0 && secondsSince(start) > invocation.waitingSeconds) {
      result->stillWaiting = true;
      result->outputWhileWaiting = result->output;
      close(streams->input);
      streams->input = -1;
    }
    // The limit counts from after the input was fed, not from the fork.
    if (secondsSince(start) > invocation.timeoutSeconds) {
      result->timedOut = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
  }
  // Collect whatever is still buffered in the pipes.
  char buffer[65536];
  ssize_t got = 0;
  while (streams->output >= 0 && (got = read(streams->output, buffer, sizeof buffer)) > 0) {
    result->output.append(buffer, static_cast<size_t>(got));
  }
  while (streams->errors >= 0 && (got = read(streams->errors, buffer, sizeof buffer)) > 0) {
    result->errors.append(buffer, static_cast<size_t>(got));
  }
  for (int fd : {streams->input, streams->output, streams->errors}) {
    if (fd >= 0) {
      close(fd);
    }
  }
  // A killed child keeps exitStatus -1 and reports its signal instead.
  if (WIFEXITED(status)) {
    result->exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result->signal = WTERMSIG(status);
  }
}

}  // namespace

RunResult runProgram(const RunRequest& request) {
  RunResult result;
  const Invocation invocation = invocationFor(request);
  ChildStreams streams;
  const pid_t pid = startChild(request, invocation, &streams);
  // A failed pipe leaves pid at -1, so the result keeps its defaults with exitStatus -1.
  if (pid > 0) {
    collectUntilExit(request, invocation, pid, &streams, &result);
  }
  return result;
}

RunResult runQuip(const std::string& directory, const std::vector<std::string>& argv) {
  RunRequest request;
  request.binary = QUIP_BINARY;
  request.argv = argv;
  request.directory = directory;
  // Generous on purpose: per the header, this limit catches a hang, not a slow run.
  request.timeoutSeconds = 60;
  return runProgram(request);
}

RunResult runQuipDb(const std::string& directory, const std::vector<std::string>& argv,
                    const std::string& input, StdoutMode stdoutMode) {
  RunRequest request;
  request.binary = QUIP_DB_BINARY;
  request.argv = argv;
  request.directory = directory;
  // With empty input nothing is written, but the pipe is still closed, so the program sees end of
  // file at once.
  request.stdinMode = StdinMode::kText;
  request.stdinText = input;
  request.stdoutMode = stdoutMode;
  request.timeoutSeconds = 60;
  return runProgram(request);
}

// With restOf giving "'Same quotation.', 15" and count 2, the rows are "(1, 'Same quotation.',
// 15)" and "(2, 'Same quotation.', 15)". A count of 0 gives no rows.
std::vector<std::string> numberedRows(const std::function<std::string(int)>& restOf, int count) {
  std::vector<std::string> rows;
  rows.reserve(static_cast<size_t>(count));
  for (int id = 1; id <= count; ++id) {
    rows.push_back("(" + std::to_string(id) + ", " + restOf(id) + ")");
  }
  return rows;
}
