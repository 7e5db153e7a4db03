#include "test_support.h"

#include <dirent.h>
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

namespace {

void removeTree(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    return;
  }
  if (S_ISDIR(info.st_mode)) {
    chmod(path.c_str(), 0700);
    for (const std::string& name : listDirectory(path)) {
      removeTree(path + "/" + name);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/quip-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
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
  EXPECT_EQ(status, SQLITE_OK) << (message != nullptr ? message : "") << "\n" << sql;
  sqlite3_free(message);
  sqlite3_close(db);
}

const char* const kPlainFortunesTable = "fortunes (id INTEGER, fortune TEXT, length INTEGER)";

void createFortunes(const std::string& path, const std::vector<std::string>& rows,
                    bool indexOnLength, const char* table) {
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
  std::fflush(stdout);
  std::FILE* sink = std::tmpfile();
  const int saved = dup(STDOUT_FILENO);
  dup2(fileno(sink), STDOUT_FILENO);
  fn();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string text;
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
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) {
    return names;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool runsWrapped() {
  const char* wrapper = std::getenv("QUIP_TEST_WRAPPER");
  return wrapper != nullptr && *wrapper != '\0';
}

RunResult runProgram(const RunRequest& request) {
  RunResult result;
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  int inPipe[2] = {-1, -1};
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0 || pipe(inPipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    environment.emplace_back(*entry);
  }
  environment.insert(environment.end(), request.environment.begin(), request.environment.end());
  std::vector<char*> envp;
  for (std::string& entry : environment) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  std::vector<std::string> args = request.argv;
  std::string binary = request.binary;
  double timeoutSeconds = request.timeoutSeconds;
  double waitingSeconds = 0.3;
  // QUIP_TEST_WRAPPER runs the program under a tool such as valgrind; the
  // program path the program sees is then its real file's.
  const char* wrapper = std::getenv("QUIP_TEST_WRAPPER");
  if (wrapper != nullptr && *wrapper != '\0') {
    std::vector<std::string> words;
    std::string word;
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
    args[0] = binary;
    args.insert(args.begin(), words.begin(), words.end());
    binary = words.front();
    timeoutSeconds *= 20;
    waitingSeconds *= 20;
  }
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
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
      case StdinMode::kText:
        dup2(inPipe[0], STDIN_FILENO);
        break;
    }
    switch (request.stdoutMode) {
      case StdoutMode::kCapture:
      case StdoutMode::kReaderLeavesEarly:
        dup2(outPipe[1], STDOUT_FILENO);
        break;
      case StdoutMode::kClosed:
        close(STDOUT_FILENO);
        break;
      case StdoutMode::kFull: {
        const int full = open("/dev/full", O_WRONLY);
        dup2(full, STDOUT_FILENO);
        close(full);
        break;
      }
    }
    dup2(errPipe[1], STDERR_FILENO);
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]}) {
      close(fd);
    }
    signal(SIGPIPE, SIG_DFL);
    execvpe(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  close(inPipe[0]);
  if (request.stdinMode == StdinMode::kText) {
    signal(SIGPIPE, SIG_IGN);
    const std::string& text = request.stdinText;
    if (!text.empty() && write(inPipe[1], text.data(), text.size()) < 0) {
      ADD_FAILURE() << "could not feed standard input";
    }
  }
  if (request.stdinMode != StdinMode::kOpenPipe) {
    close(inPipe[1]);
    inPipe[1] = -1;
  }
  if (request.stdoutMode == StdoutMode::kReaderLeavesEarly) {
    // Read one byte at most, then leave, as `head -c 1` would.
    char byte = 0;
    if (read(outPipe[0], &byte, 1) == 1) {
      result.output.push_back(byte);
    }
    close(outPipe[0]);
    outPipe[0] = -1;
  }

  const auto start = std::chrono::steady_clock::now();
  bool outOpen = outPipe[0] >= 0;
  bool errOpen = true;
  int status = 0;
  for (;;) {
    pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0},
                     {errOpen ? errPipe[0] : -1, POLLIN, 0}};
    poll(fds, 2, 20);
    char buffer[65536];
    for (int k = 0; k < 2; ++k) {
      if ((fds[k].revents & (POLLIN | POLLHUP)) != 0) {
        const ssize_t got = read(fds[k].fd, buffer, sizeof buffer);
        if (got > 0) {
          (k == 0 ? result.output : result.errors).append(buffer, static_cast<size_t>(got));
        } else {
          (k == 0 ? outOpen : errOpen) = false;
        }
      }
    }
    if (waitpid(pid, &status, WNOHANG) == pid) {
      break;
    }
    if (inPipe[1] >= 0 && secondsSince(start) > waitingSeconds) {
      result.stillWaiting = true;
      result.outputWhileWaiting = result.output;
      close(inPipe[1]);
      inPipe[1] = -1;
    }
    if (secondsSince(start) > timeoutSeconds) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
  }
  // Collect whatever is still buffered in the pipes.
  char buffer[65536];
  ssize_t got = 0;
  while (outOpen && (got = read(outPipe[0], buffer, sizeof buffer)) > 0) {
    result.output.append(buffer, static_cast<size_t>(got));
  }
  while (errOpen && (got = read(errPipe[0], buffer, sizeof buffer)) > 0) {
    result.errors.append(buffer, static_cast<size_t>(got));
  }
  for (int fd : {outPipe[0], errPipe[0], inPipe[1]}) {
    if (fd >= 0) {
      close(fd);
    }
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}
