// Runs the Windows quip.exe under wine in temporary directories against
// databases made here, comparing the exact bytes of standard output (in the
// C runtime's text mode: a line feed arrives as CR LF) and the exit status.
// The draws are checked against an oracle of the Microsoft C runtime's
// generator, itself checked against the runtime.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

constexpr int kQuotationCount = 15598;

// The Microsoft C runtime's rand(): a linear congruential generator whose
// state srand sets, giving bits 16 to 30 of each new state (RAND_MAX 32767).
class RuntimeGenerator {
 public:
  explicit RuntimeGenerator(uint32_t seed) : state_(seed) {}
  int next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7fff);
  }

 private:
  uint32_t state_;
};

// The number quip picks after srand(seed): the first draw that passes.
int pickFor(uint32_t seed, const std::function<bool(int)>& passes) {
  RuntimeGenerator generator(seed);
  for (;;) {
    const int number = generator.next() % kQuotationCount + 1;
    if (passes(number)) {
      return number;
    }
  }
}

// Text as the C runtime's text mode writes it.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += '\r';
    }
    out += c;
  }
  return out;
}

// Every number's row: the text "q" and the number, the length the number
// modulo 400.
int lengthOf(int number) { return number % 400; }

void makeNumberedCollection(const std::string& path) {
  std::vector<std::string> rows;
  for (int id = 1; id <= kQuotationCount; ++id) {
    rows.push_back("(" + std::to_string(id) + ", 'q" + std::to_string(id) + "', " +
                   std::to_string(lengthOf(id)) + ")");
  }
  createFortunes(path, rows);
}

std::string winePrefix() { return WINE_PREFIX; }

class QuipExe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Headless: no window, no debugging chatter, no offer to install the
    // runtimes quip does not use.
    setenv("WINEPREFIX", WINE_PREFIX, 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    unsetenv("DISPLAY");
    // The test programs' runner then starts every program under wine, with
    // the longer times that a program under a tool needs.
    setenv("QUIP_TEST_WRAPPER", WINE, 1);
    if (!std::filesystem::exists(winePrefix() + "/system.reg")) {
      ASSERT_EQ(std::system(WINE " wineboot --init >/dev/null 2>&1"), 0);
    }
  }

  RunResult run(const std::vector<std::string>& args, StdinMode stdinMode = StdinMode::kEmpty,
                const std::string& binary = QUIP_EXE, const std::string& directory = "") {
    RunRequest request;
    request.binary = binary;
    request.argv = args;
    request.argv.insert(request.argv.begin(), "quip.exe");
    request.directory = directory.empty() ? dir_.path() : directory;
    request.stdinMode = stdinMode;
    request.stdinText = "xyz";
    return runProgram(request);
  }

  TempDir dir_;
};

TEST_F(QuipExe, LinksNoDllBeyondWindowsOwn) {
  RunRequest request;
  request.binary = "/bin/sh";
  request.argv = {"sh", "-c", std::string(MINGW_OBJDUMP " -p ") + QUIP_EXE + " | grep 'DLL Name'"};
  request.directory = dir_.path();
  unsetenv("QUIP_TEST_WRAPPER");
  const RunResult result = runProgram(request);
  setenv("QUIP_TEST_WRAPPER", WINE, 1);
  std::set<std::string> dlls;
  std::istringstream lines(result.output);
  std::string label;
  std::string name;
  while (lines >> label >> label >> name) {  // "DLL Name: KERNEL32.dll"
    dlls.insert(name);
  }
  EXPECT_EQ(dlls, (std::set<std::string>{"KERNEL32.dll", "msvcrt.dll"}));
}

TEST_F(QuipExe, TheOracleIsTheRuntimesGenerator) {
  const std::vector<uint32_t> seeds = {0, 1, 12345, 1765000000, 4294967295u};
  std::vector<std::string> args;
  std::string expected = "32767\n";
  for (uint32_t seed : seeds) {
    args.push_back(std::to_string(seed));
    RuntimeGenerator generator(seed);
    for (int k = 0; k < 10; ++k) {
      expected += (k == 0 ? "" : " ") + std::to_string(generator.next());
    }
    expected += "\n";
  }
  const RunResult result = run(args, StdinMode::kEmpty, RAND_PROBE_EXE);
  EXPECT_EQ(result.output, crlf(expected));
  EXPECT_EQ(result.exitStatus, 0);
}

TEST_F(QuipExe, DrawsAsTheRuntimesGeneratorSeededWithTheClock) {
  makeNumberedCollection(dir_.file("fortunes.db"));
  const auto any = [](int) { return true; };
  const auto atLeast = [](int threshold) {
    return [threshold](int number) { return lengthOf(number) >= threshold; };
  };
  const auto atMost = [](int threshold) {
    return [threshold](int number) { return lengthOf(number) <= threshold; };
  };
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::function<bool(int)> passes;
  } cases[] = {
      {"plain draw", {}, any},
      {"long filter", {"-l"}, atLeast(160)},
      {"short filter", {"-s"}, atMost(160)},
      {"long filter, rare lengths", {"-l", "-n", "395"}, atLeast(395)},
      {"short filter, rare lengths", {"-n", "3", "-s"}, atMost(3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t first = static_cast<uint32_t>(std::time(nullptr));
    const RunResult result = run(c.args);
    const uint32_t last = static_cast<uint32_t>(std::time(nullptr));
    std::set<std::string> possible;
    for (uint32_t seed = first; seed <= last; ++seed) {
      possible.insert("q" + std::to_string(pickFor(seed, c.passes)) + "\r\n");
    }
    EXPECT_EQ(possible.count(result.output), 1u) << result.output;
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.errors, "");
  }
}

TEST_F(QuipExe, RunsAsDocumented) {
  const std::string kMissingTable = "Error: no such table: fortunes\r\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool database;
    std::string output;
    int exitStatus;
    StdinMode stdinMode;
  } cases[] = {
      {"conflicting filters",
       {"-l", "-w", "-s"},
       false,
       "Wrong sequence of args given. I'm confused!\r\n",
       0,
       StdinMode::kOpenPipe},
      {"too many arguments",
       {"-l", "-n", "200", "-w", "-h"},
       false,
       "Too much args given. I'm confused!\r\n",
       1,
       StdinMode::kEmpty},
      {"missing database", {}, false, kMissingTable, 1, StdinMode::kEmpty},
      {"missing database, long filter", {"-l"}, false, kMissingTable, 1, StdinMode::kEmpty},
      {"wait from a pipe", {"-w", "-n", "3", "-s"}, true, "", 0, StdinMode::kText},
      {"wait at the end of input", {"-w"}, true, "", 0, StdinMode::kEmpty},
      {"wait on closed input", {"-w"}, true, "", 0, StdinMode::kClosed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string database = dir.file("fortunes.db");
    if (c.database) {
      // One quotation everywhere, so that the draw does not matter.
      std::vector<std::string> rows;
      for (int id = 1; id <= kQuotationCount; ++id) {
        rows.push_back("(" + std::to_string(id) + ", 'Same quotation.', 2)");
      }
      createFortunes(database, rows);
    }
    const std::string before = readFile(database);
    const RunResult result = run(c.args, c.stdinMode, QUIP_EXE, dir.path());
    EXPECT_EQ(result.output, c.database ? "Same quotation.\r\n" : c.output);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.errors, "");
    EXPECT_FALSE(result.timedOut);
    if (c.stdinMode == StdinMode::kOpenPipe) {
      EXPECT_FALSE(result.stillWaiting);
    }
    if (c.output == kMissingTable) {
      // The open made an empty file, which stays.
      EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"fortunes.db"});
      EXPECT_EQ(readFile(database), "");
    } else {
      EXPECT_EQ(readFile(database), before);
    }
  }
}

TEST_F(QuipExe, TheUsageScreenShowsTheNameAfterTheLastBackslash) {
  const std::string tools = winePrefix() + "/drive_c/tools";
  std::filesystem::create_directories(tools);
  std::filesystem::copy_file(QUIP_EXE, tools + "/quip.exe",
                             std::filesystem::copy_options::overwrite_existing);
  const RunResult result = run({"-h", "-w"}, StdinMode::kOpenPipe, "C:\\tools\\quip.exe");
  EXPECT_EQ(result.output, crlf(std::string("quip.exe") + kUsageScreenBody));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_FALSE(result.stillWaiting);  // -h ignores -w
}

TEST_F(QuipExe, AFailedOpenGivesTheLibrarysReason) {
  // A folder where the database should be: no file can be opened or made.
  mkdir(dir_.file("fortunes.db").c_str(), 0755);
  const RunResult result = run({"-s"});
  EXPECT_EQ(result.output, "Error: unable to open database file\r\n");
  EXPECT_EQ(result.exitStatus, 1);
}

TEST_F(QuipExe, TheWaitOnAnOpenPipeTakesOneByteAndLeavesTheRest) {
  std::vector<std::string> rows;
  for (int id = 1; id <= kQuotationCount; ++id) {
    rows.push_back("(" + std::to_string(id) + ", 'Same quotation.', 15)");
  }
  createFortunes(dir_.file("fortunes.db"), rows);

  // Still waiting while the pipe stays open, everything already written.
  const RunResult waiting = run({"-w"}, StdinMode::kOpenPipe);
  EXPECT_TRUE(waiting.stillWaiting);
  EXPECT_EQ(waiting.outputWhileWaiting, "Same quotation.\r\n");
  EXPECT_EQ(waiting.exitStatus, 0);

  // One byte read, the rest left for the next reader.
  RunRequest request;
  request.binary = "/bin/sh";
  request.argv = {"sh", "-c",
                  std::string("printf xyz | { ") + WINE + " " + QUIP_EXE + " -w; cat; }"};
  request.directory = dir_.path();
  unsetenv("QUIP_TEST_WRAPPER");
  request.timeoutSeconds = 200;
  const RunResult shared = runProgram(request);
  setenv("QUIP_TEST_WRAPPER", WINE, 1);
  EXPECT_EQ(shared.output, "Same quotation.\r\nyz");
  EXPECT_EQ(shared.exitStatus, 0);
}

// The code page of a console on standard output, before, while and after
// quip runs on it, with quip's exit code, as console_probe.exe records them.
struct ConsoleRun {
  unsigned before = 0;
  unsigned during = 0;
  unsigned after = 0;
  unsigned long exitCode = 0;
  bool recorded = false;
};

// quip's run with a console of its own (wine gives one to a program on a
// terminal, so it runs under script), set to codePage first; mode "run",
// "ctrl-c" (Ctrl-C once the code page has changed) or "file" (standard output
// to result.out instead of the console).
ConsoleRun runOnConsole(const std::string& directory, unsigned codePage, const std::string& mode,
                        const std::string& arguments) {
  const std::string probe =
      std::filesystem::path(QUIP_EXE).replace_filename("console_probe.exe").string();
  RunRequest request;
  request.binary = "/usr/bin/script";
  request.argv = {"script", "-qec",
                  std::string(WINE) + " " + probe + " result " + std::to_string(codePage) + " " +
                      mode + " " + QUIP_EXE + " " + arguments,
                  "/dev/null"};
  request.directory = directory;
  request.timeoutSeconds = 200;
  unsetenv("QUIP_TEST_WRAPPER");
  const RunResult result = runProgram(request);
  setenv("QUIP_TEST_WRAPPER", WINE, 1);
  ConsoleRun run;
  run.recorded =
      std::sscanf(readFile(directory + "/result").c_str(), "before=%u during=%u after=%u exit=%lu",
                  &run.before, &run.during, &run.after, &run.exitCode) == 4;
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  return run;
}

// The quotations are UTF-8; a console in its own code page (an OEM one such
// as 850) would show their bytes as other letters, so quip switches a console
// on its output to UTF-8 and puts its code page back however the run ends.
// What wine then shows is not checked: its C runtime writes to a console
// through the ANSI code page, whatever the console's is.
TEST_F(QuipExe, AConsoleIsUtf8WhileQuipRunsAndGetsItsCodePageBack) {
  constexpr unsigned kUtf8 = 65001;
  const std::string text = "Caf\xC3\xA9 cr\xC3\xA8me, na\xC3\xAFve M\xC3\xBCller";
  std::vector<std::string> rows;
  for (int id = 1; id <= kQuotationCount; ++id) {
    rows.push_back("(" + std::to_string(id) + ", '" + text + "', 24)");
  }
  createFortunes(dir_.file("fortunes.db"), rows);
  TempDir empty;  // a missing database: an error line, exit code 1

  struct Case {
    const char* what;
    std::string directory;
    unsigned codePage;
    const char* mode;
    const char* arguments;
    unsigned during;  // 0: too short a run to be seen
    long exitCode;    // -1: either way Ctrl-C may end it (the wait's key, or the run)
  };
  const Case cases[] = {
      {"a quotation", dir_.path(), 850, "run", "", 0, 0},
      {"an error line", empty.path(), 437, "run", "-l", 0, 1},
      {"Ctrl-C during -w", dir_.path(), 850, "ctrl-c", "-w", kUtf8, -1},
      {"output to a file, the console untouched", dir_.path(), 850, "file", "", 850, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ConsoleRun run = runOnConsole(c.directory, c.codePage, c.mode, c.arguments);
    if (!run.recorded) {
      ADD_FAILURE() << "console_probe.exe recorded nothing";
      continue;
    }
    EXPECT_EQ(run.before, c.codePage);
    if (c.during != 0) {
      EXPECT_EQ(run.during, c.during);
    }
    EXPECT_EQ(run.after, c.codePage);
    if (c.exitCode >= 0) {
      EXPECT_EQ(run.exitCode, static_cast<unsigned long>(c.exitCode));
    }
  }
  // The bytes written are the same as to a pipe.
  EXPECT_EQ(readFile(dir_.file("result.out")), text + "\r\n");
}

TEST_F(QuipExe, AKeyPressOnTheConsole) {
  GTEST_SKIP() << "wine run headless gives quip.exe no console to press a key in: its standard "
                  "input is a pipe or file here, so the console's _getch path is not reached";
}

}  // namespace
