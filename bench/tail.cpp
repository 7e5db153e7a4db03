// quip-tail: quip's own run with the clock set, for the filters' tail in make bench.
//
// quip seeds its generator from time(), so a filtered run's cost depends on the
// second it starts in. This program is quip (the same options, the same
// search, the same output) linked with time() wrapped (-Wl,--wrap=time): the
// clock reads the seed it is given.
//
//   quip-tail run SEED [QUIP-ARGUMENT...]
//     one run of quip at second SEED: what callgrind measures;
//   quip-tail count FIRST STRIDE COUNT [QUIP-ARGUMENT...]
//     COUNT runs, at seconds FIRST, FIRST+STRIDE, ..., each in a child of its
//     own (a fresh process's connection and page cache, as quip has), with the
//     library's work counted: one line a seed of
//     "SEED STATUS DRAWS STATEMENTS PREPARED ROWS VM_STEPS PAGE_READS".
//
// Callgrind takes about a second a run, too slow for 10,000 seconds of each
// filter; counting them natively takes a millisecond. bench/tail.py fits the
// counts to callgrind's instructions on a sample of seeds and confirms the
// seeds it ranks worst with callgrind.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "options.h"

namespace {

time_t clockSeconds = 0;

// What one run asked of the library, filled in by the child and read by the
// parent (shared memory, so nothing is parsed back).
struct RunCounts {
  int64_t draws;
  int64_t statements;  // runs of a statement: a probe reused counts each time
  int64_t prepared;    // statements compiled (their first run)
  int64_t rows;
  int64_t vmSteps;
  int64_t pageReads;  // pages read from the file (the page cache's misses)
};

RunCounts* counts = nullptr;
sqlite3* countedConnection = nullptr;

int traceEvent(unsigned event, void* /*context*/, void* subject, void* /*detail*/) {
  auto* statement = static_cast<sqlite3_stmt*>(subject);
  switch (event) {
    case SQLITE_TRACE_STMT:
      ++counts->statements;
      if (sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_RUN, 0) <= 1) {
        ++counts->prepared;
      }
      break;
    case SQLITE_TRACE_ROW:
      ++counts->rows;
      break;
    case SQLITE_TRACE_PROFILE:
      counts->vmSteps += sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_VM_STEP, 1);
      break;
    default:
      break;
  }
  return 0;
}

// Called for every connection opened: quip opens one a run.
int traceConnection(sqlite3* db, const char** /*error*/, const sqlite3_api_routines* /*api*/) {
  countedConnection = db;
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_ROW | SQLITE_TRACE_PROFILE, traceEvent,
                   nullptr);
  return SQLITE_OK;
}

// Runs at the child's exit, also when quip ends it with status 1.
void recordPageReads() {
  if (countedConnection != nullptr) {
    int current = 0;
    int highest = 0;
    sqlite3_db_status(countedConnection, SQLITE_DBSTATUS_CACHE_MISS, &current, &highest, 0);
    counts->pageReads = current;
  }
}

// Reads a whole non-negative decimal number into *value.
bool parseCount(const char* text, long long* value) {
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed < 0) {
    return false;
  }
  *value = parsed;
  return true;
}

// quip's main with the clock at seconds: argv[0] is the program path quip sees.
void runQuip(long long seconds, int argc, char** argv) {
  clockSeconds = static_cast<time_t>(seconds);
  std::signal(SIGPIPE, SIG_IGN);
  if (argc > kMaxArgc) {
    std::fputs("quip-tail: quip takes at most four arguments\n", stderr);
    std::exit(2);
  }
  parseOptions(argc, argv);
}

int countRuns(long long first, long long stride, long long runs, int argc, char** argv) {
  void* shared =
      mmap(nullptr, sizeof(RunCounts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    std::perror("quip-tail: mmap");
    return 1;
  }
  counts = static_cast<RunCounts*>(shared);
  const int discard = open("/dev/null", O_WRONLY);
  if (discard < 0 ||
      sqlite3_auto_extension(reinterpret_cast<void (*)()>(traceConnection)) != SQLITE_OK) {
    std::fputs("quip-tail: cannot set up the counting\n", stderr);
    return 1;
  }
  for (long long i = 0; i < runs; ++i) {
    const long long seconds = first + i * stride;
    *counts = RunCounts{};
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) {
      std::perror("quip-tail: fork");
      return 1;
    }
    if (child == 0) {
      dup2(discard, STDOUT_FILENO);
      std::atexit(recordPageReads);
      runQuip(seconds, argc, argv);
      std::exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
      std::fprintf(stderr, "quip-tail: the run at %lld did not end normally\n", seconds);
      return 1;
    }
    std::printf("%lld %d %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 "\n",
                seconds, WEXITSTATUS(status), counts->draws, counts->statements, counts->prepared,
                counts->rows, counts->vmSteps, counts->pageReads);
  }
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

int usage() {
  std::fputs(
      "usage: quip-tail run SEED [QUIP-ARGUMENT...]\n"
      "       quip-tail count FIRST STRIDE COUNT [QUIP-ARGUMENT...]\n",
      stderr);
  return 2;
}

}  // namespace

// The clock and the generator as quip's own files see them; the linker's
// --wrap gives the names.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" time_t __wrap_time(time_t* result) {
  if (result != nullptr) {
    *result = clockSeconds;
  }
  return clockSeconds;
}

// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" int __real_rand();
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" int __wrap_rand() {
  if (counts != nullptr) {
    ++counts->draws;
  }
  return __real_rand();
}

int main(int argc, char** argv) {
  long long seed = 0;
  if (argc >= 3 && std::strcmp(argv[1], "run") == 0 && parseCount(argv[2], &seed)) {
    // argv[2] stands in for the program path: quip's arguments follow it.
    runQuip(seed, argc - 2, argv + 2);
    return 0;
  }
  long long first = 0;
  long long stride = 0;
  long long runs = 0;
  if (argc >= 5 && std::strcmp(argv[1], "count") == 0 && parseCount(argv[2], &first) &&
      parseCount(argv[3], &stride) && parseCount(argv[4], &runs) &&
      first + stride * runs < static_cast<long long>(INT_MAX)) {
    return countRuns(first, stride, runs, argc - 4, argv + 4);
  }
  return usage();
}
