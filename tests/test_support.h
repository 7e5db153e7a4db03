#pragma once

#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs sql (several statements allowed) on a new or existing database at path;
// fails the current test on an error.
void runSql(const std::string& path, const std::string& sql);

// The table most tests use; any other declaration of fortunes may stand in.
extern const char* const kPlainFortunesTable;

// A database with table fortunes declared as table (by default
// kPlainFortunesTable) and the given rows, each as an SQL values tuple such as
// "(1, 'text', 4)", and an index on id.
void createFortunes(const std::string& path, const std::vector<std::string>& rows,
                    bool indexOnLength = false, const char* table = kPlainFortunesTable);

// Returns what fn wrote to standard output, at the file descriptor level.
std::string captureStdout(const std::function<void()>& fn);

// The usage screen after the displayed program name.
extern const char* const kUsageScreenBody;

// Writes bytes to path, replacing it; fails the current test when it cannot.
void writeFile(const std::string& path, const std::string& bytes);

// Whole file as bytes; empty when unreadable.
std::string readFile(const std::string& path);

// Names in a directory, sorted, without "." and "..".
std::vector<std::string> listDirectory(const std::string& path);

// How a child's standard streams are set up.
enum class StdinMode { kEmpty, kClosed, kOpenPipe, kText };
enum class StdoutMode { kCapture, kClosed, kFull, kReaderLeavesEarly };

struct RunRequest {
  std::vector<std::string> argv;  // argv[0] is what the program sees as its path
  std::string binary;             // the file to execute
  std::string directory;          // working directory
  StdinMode stdinMode = StdinMode::kEmpty;
  std::string stdinText;  // for kText
  StdoutMode stdoutMode = StdoutMode::kCapture;
  double timeoutSeconds = 10;
  std::vector<std::string> environment;  // added to the parent's
};

struct RunResult {
  std::string output;     // standard output (kCapture, or the first bytes for kReaderLeavesEarly)
  std::string errors;     // standard error
  int exitStatus = -1;    // -1 when ended by a signal
  int signal = 0;         // the signal that ended it, 0 for none
  bool timedOut = false;  // killed after timeoutSeconds
  bool stillWaiting = false;       // with kOpenPipe: had not ended 300 ms after start
  std::string outputWhileWaiting;  // with kOpenPipe: the output by then
};

// Whether QUIP_TEST_WRAPPER runs programs under a tool, which then shows
// them their real path as argv[0].
bool runsWrapped();

// Starts the program, feeds and collects its streams, and waits for it.
RunResult runProgram(const RunRequest& request);

// Runs this build's quip in directory with argv (argv[0] as the program sees
// it), standard input empty; the 60 s limit detects a hang, not a slow run.
RunResult runQuip(const std::string& directory, const std::vector<std::string>& argv);

// Runs this build's quip-db the same way, with input on standard input and
// standard output as stdoutMode sets it up.
RunResult runQuipDb(const std::string& directory, const std::vector<std::string>& argv,
                    const std::string& input = "", StdoutMode stdoutMode = StdoutMode::kCapture);

// The rows "(N, REST)" for every N from 1 to count (all the quotation numbers
// by default), REST being restOf(N), as in "'Same quotation.', 15".
std::vector<std::string> numberedRows(const std::function<std::string(int)>& restOf,
                                      int count = 15598);
