/*
 * Runs the quip-db command line: argv[1] picks the command, help and version are answered before
 * any other word is read, and the remaining words are split by scanCommandLine into options and
 * operands, then counted by countOperands. build hands a BuildRequest to buildDatabase and prints
 * its summary on success. check, stats, search and export open the file read-only, run one writer
 * onto standard output, then close the handle. Failures travel as ToolStatus, and report prints
 * their message to standard error; command-line mistakes go through usageError instead.
 */
#include "quip_db.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "collection_build.h"
#include "collection_check.h"
#include "collection_report.h"
#include "quotation_store.h"
#include "tool_status.h"

#ifndef QUIP_VERSION
// The version printed by --version when the build defines no QUIP_VERSION.
#define QUIP_VERSION "unknown"
#endif

namespace {

// Printed unchanged for -h, --help or help as the command, or for -h or --help among the later
// words before "--".
constexpr const char* kUsage =
    "Usage: quip-db COMMAND [OPTION]... [ARGUMENT]...\n"
    "Build, check and explore the quotation databases that quip reads.\n"
    "\n"
    "Commands:\n"
    "  build [-o FILE] [--force] SOURCE...  write a database from plain-text collections\n"
    "  check [FILE]                         report every way FILE breaks quip's contract\n"
    "  stats [FILE]                         lengths, and what quip -l and -s accept\n"
    "  search [-i] PATTERN [FILE]           quotations matching an extended regular expression\n"
    "  export [FILE]                        the collection in the plain-text format\n"
    "\n"
    "FILE is fortunes.db unless given. A SOURCE of - reads standard input.\n"
    "A collection is quotations separated by lines holding only %, in UTF-8.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE  where build writes (default fortunes.db)\n"
    "  -f, --force        let build replace an existing FILE\n"
    "  -i, --ignore-case  match case-insensitively in search\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Exit status: 0 done, 1 failed (for check: does not conform; for search: no\n"
    "match), 2 wrong command line.\n";

// The words of a command line after the command, split into options and operands.
struct CommandLine {
  // Defaults to the database file name; only build's -o, --output or --output= replaces it.
  std::string output = kDatabaseFileName;
  bool force = false;
  bool ignoreCase = false;
  std::vector<std::string> operands;
};

// Every command-line mistake ends here, so each one gets the same hint and kExitUsage.
int usageError(const std::string& message) {
  std::fprintf(stderr, "quip-db: %s\nTry 'quip-db --help' for more information.\n",
               message.c_str());
  return kExitUsage;
}

// Silent when the status is ok; either way the status's own exit status is what the run returns.
int report(const ToolStatus& status) {
  if (!status.ok()) {
    std::fprintf(stderr, "quip-db: %s\n", status.message.c_str());
  }
  return status.exitStatus;
}

// Reads options allowed for command; returns false after reporting an error.
bool scanCommandLine(const std::string& command, int argc, const char* const* argv,
                     CommandLine* line, int* exitStatus) {
  // Options depend on the command: -o and -f are known only to build, -i only to search, and any
  // other word starting with '-' is an error.
  const bool isBuild = command == "build";
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" (standard input as a SOURCE) and an empty word are operands; after "--" every
    // word is, so "search -- -x" takes -x as the PATTERN.
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      line->operands.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (isBuild && (arg == "-o" || arg == "--output")) {
      // -o as the last word has no file name after it, so this fails instead of reading past argv.
      if (i + 1 >= argc) {
        *exitStatus = usageError("option " + arg + " needs a file name");
        return false;
      }
      // ++i consumes the file name, so the loop does not take it as an operand too.
      line->output = argv[++i];
    } else if (isBuild && arg.rfind("--output=", 0) == 0) {
      line->output = arg.substr(std::strlen("--output="));
    } else if (isBuild && (arg == "-f" || arg == "--force")) {
      line->force = true;
    } else if (command == "search" && (arg == "-i" || arg == "--ignore-case")) {
      line->ignoreCase = true;
    } else {
      *exitStatus = usageError("unknown option '" + arg + "' for " + command);
      return false;
    }
  }
  // Catches "-o ''" and a bare "--output=", which leave no file to write.
  if (isBuild && line->output.empty()) {
    *exitStatus = usageError("the output file name is empty");
    return false;
  }
  return true;
}

// Checks the operand count: at least least, at most most.
bool countOperands(const std::string& command, const CommandLine& line, size_t least, size_t most,
                   int* exitStatus) {
  // The missing operand is named per command: SOURCE for build, PATTERN for search, FILE
  // otherwise.
  if (line.operands.size() < least) {
    *exitStatus = usageError(command + ": missing " +
                             (command == "build"    ? "SOURCE"
                              : command == "search" ? "PATTERN"
                                                    : "FILE"));
    return false;
  }
  if (line.operands.size() > most) {
    *exitStatus = usageError(command + ": unexpected argument '" + line.operands[most] + "'");
    return false;
  }
  return true;
}

int runBuild(const CommandLine& line) {
  BuildRequest request;
  request.output = line.output;
  request.force = line.force;
  request.sources = line.operands;
  BuildSummary summary;
  const ToolStatus status = buildDatabase(request, &summary);
  if (status.ok()) {
    std::fputs(describeBuild(request, summary).c_str(), stdout);
  }
  return report(status);
}

int runOnDatabase(const std::string& command, const CommandLine& line, size_t fileOperand) {
  // fileOperand is where the optional FILE sits: 0 for check, stats and export, 1 for search,
  // after its PATTERN.
  const std::string path =
      line.operands.size() > fileOperand ? line.operands[fileOperand] : kDatabaseFileName;
  sqlite3* db = nullptr;
  ToolStatus status = openReadOnly(path, &db);
  if (!status.ok()) {
    return report(status);
  }
  int exitStatus = kExitOk;
  if (command == "check") {
    CheckReport checked;
    status = checkDatabase(db, &checked);
    if (status.ok()) {
      std::fputs(describeCheck(path, checked).c_str(), stdout);
      // The check itself succeeded here, so kExitFailure only means the file does not conform.
      exitStatus = checked.problems.empty() ? kExitOk : kExitFailure;
    }
  } else if (command == "stats") {
    status = writeStats(db, stdout);
  } else if (command == "search") {
    long matches = 0;
    status = writeSearch(db, line.operands[0], line.ignoreCase, stdout, &matches);
    // No match gives kExitFailure even when the search ran without error.
    exitStatus = matches > 0 ? kExitOk : kExitFailure;
  } else {
    status = writeExport(db, stdout);
  }
  // Closed on every path after a successful open, before any error is reported.
  sqlite3_close(db);
  // A failing status overrides the command's own exit status.
  return status.ok() ? exitStatus : report(status);
}

}  // namespace

int runQuipDb(int argc, const char* const* argv) {
  // The user's locale lets search -i fold case beyond ASCII.
  std::setlocale(LC_ALL, "");
  if (argc < 2) {
    return usageError("missing command");
  }
  const std::string command = argv[1];
  if (command == "-h" || command == "--help" || command == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (command == "--version") {
    std::printf("quip-db %s\n", QUIP_VERSION);
    return kExitOk;
  }
  // Help is found before options are checked, so "build -x -h" still shows the usage screen.
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      break;
    }
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
  }
  CommandLine line;
  int exitStatus = kExitOk;
  if (command == "build") {
    if (!scanCommandLine(command, argc, argv, &line, &exitStatus) ||
        !countOperands(command, line, 1, static_cast<size_t>(argc), &exitStatus)) {
      return exitStatus;
    }
    return runBuild(line);
  }
  if (command == "check" || command == "stats" || command == "export") {
    if (!scanCommandLine(command, argc, argv, &line, &exitStatus) ||
        !countOperands(command, line, 0, 1, &exitStatus)) {
      return exitStatus;
    }
    return runOnDatabase(command, line, 0);
  }
  if (command == "search") {
    if (!scanCommandLine(command, argc, argv, &line, &exitStatus) ||
        !countOperands(command, line, 1, 2, &exitStatus)) {
      return exitStatus;
    }
    return runOnDatabase(command, line, 1);
  }
  return usageError("unknown command '" + command + "'");
}
