#include "quip_db.h"

#include <getopt.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "collection_build.h"
#include "collection_check.h"
#include "collection_export.h"
#include "collection_search.h"
#include "collection_stats.h"
#include "contract.h"
#include "sqlite_rows.h"
#include "tool_status.h"
#include "user_database.h"
#include "util.h"

#ifndef QUIP_VERSION
#define QUIP_VERSION "unknown"
#endif

namespace {

// The usage screen around its list of commands, which comes from kCommands.
constexpr const char* kUsageHead =
    "Usage: quip-db COMMAND [OPTION]... [ARGUMENT]...\n"
    "Build, check and explore the quotation databases that quip reads.\n"
    "\n"
    "Commands:\n";
constexpr const char* kUsageTail =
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
    "match), 2 wrong command line.\n";

// The --version screen in the GNU form: the licence is LICENSE's.
constexpr const char* kVersionScreen =
    "quip-db (quip) " QUIP_VERSION
    "\n"
    "Copyright (C) 2026 The quip developers\n"
    "License MIT: <https://opensource.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// The words of a command line after the command, split into options and operands.
struct CommandLine {
  std::string output = kDatabaseFileName;
  bool outputGiven = false;
  bool user = false;  // build writes the user's own database
  bool force = false;
  bool ignoreCase = false;
  bool help = false;
  bool version = false;  // with help: the first one given wins
  std::vector<std::string> operands;
};

using Handler = ToolStatus (*)(const CommandLine&);

// One command: how the usage screen shows it, its options (for getopt_long),
// the operands it takes and the function that does its work.
struct Command {
  const char* name;
  const char* synopsis;  // what follows the name on the usage screen
  const char* summary;   // what the command does, in a few words
  const char* shortOptions;
  const option* longOptions;
  size_t leastOperands;
  size_t mostOperands;
  const char* operandName;  // the first operand, named when it is missing
  Handler run;
  const char* help;  // what `quip-db NAME --help` shows after the usage line
};

// The answer "no" (a database that does not conform, a search without a
// match): exit status 1 and nothing more to say.
ToolStatus answerNo() { return {kExitFailure, ""}; }

std::string databaseOperand(const CommandLine& line, size_t index) {
  return line.operands.size() > index ? line.operands[index] : kDatabaseFileName;
}

// Opens the database of the command, runs work on it and closes it.
template <typename Work>
ToolStatus onDatabase(const std::string& path, Work work) {
  sqlite3* db = nullptr;
  ToolStatus status = openReadOnly(path, &db);
  if (status.ok()) {
    status = work(db);
  }
  sqlite3_close(db);
  return status;
}

ToolStatus runBuild(const CommandLine& line) {
  BuildRequest request;
  request.output = line.output;
  if (line.user) {
    ToolStatus prepared = prepareUserDatabase(&request.output);
    if (!prepared.ok()) {
      return prepared;
    }
  }
  request.force = line.force;
  request.sources = line.operands;
  BuildSummary summary;
  ToolStatus status = buildDatabase(request, &summary);
  for (const std::string& warning : summary.warnings) {
    std::fprintf(stderr, "quip-db: warning: %s\n", warning.c_str());
  }
  if (status.ok()) {
    std::fputs(describeBuild(request, summary).c_str(), stdout);
  }
  return status;
}

ToolStatus runCheck(const CommandLine& line) {
  const std::string path = databaseOperand(line, 0);
  return onDatabase(path, [&](sqlite3* db) {
    CheckReport report;
    ToolStatus status = checkDatabase(db, path, &report);
    if (status.ok()) {
      std::fputs(describeCheck(path, report).c_str(), stdout);
      if (!report.problems.empty()) {
        status = answerNo();
      }
    }
    return status;
  });
}

ToolStatus runStats(const CommandLine& line) {
  const std::string path = databaseOperand(line, 0);
  return onDatabase(path, [&](sqlite3* db) { return writeStats(db, path, stdout); });
}

ToolStatus runSearch(const CommandLine& line) {
  const std::string path = databaseOperand(line, 1);
  Matcher matcher;
  ToolStatus status = compilePattern(line.operands[0], line.ignoreCase, &matcher);
  if (!status.ok()) {
    return status;
  }
  return onDatabase(path, [&](sqlite3* db) {
    long matches = 0;
    ToolStatus searched = writeSearch(db, path, matcher, stdout, &matches);
    return searched.ok() && matches == 0 ? answerNo() : searched;
  });
}

ToolStatus runExport(const CommandLine& line) {
  const std::string path = databaseOperand(line, 0);
  return onDatabase(path, [&](sqlite3* db) { return writeExport(db, path, stdout, stderr); });
}

// The value getopt_long gives for --version, which has no short form.
constexpr int kVersionOption = 'V' + 256;
constexpr int kUserOption = 'U' + 256;  // --user has no short form either

const option kBuildOptions[] = {
    {"output", required_argument, nullptr, 'o'},       {"force", no_argument, nullptr, 'f'},
    {"user", no_argument, nullptr, kUserOption},       {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption}, {nullptr, 0, nullptr, 0}};
const option kSearchOptions[] = {{"ignore-case", no_argument, nullptr, 'i'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, kVersionOption},
                                 {nullptr, 0, nullptr, 0}};
// What every command takes, and what quip-db takes before the command.
const option kPlainOptions[] = {{"help", no_argument, nullptr, 'h'},
                                {"version", no_argument, nullptr, kVersionOption},
                                {nullptr, 0, nullptr, 0}};

// The lines every command's help ends with.
constexpr const char* kCommonOptionsHelp =
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and exit\n";

const Command kCommands[] = {
    {"build", "[-o FILE] [--force] SOURCE...", "write a database from plain-text collections",
     "o:fh", kBuildOptions, 1, static_cast<size_t>(-1), "SOURCE", runBuild,
     "A SOURCE of - reads standard input. A collection is quotations separated by\n"
     "lines holding only %, in UTF-8. The first 15598 distinct ones are kept.\n"
     "\n"
     "Options:\n"
     "  -o, --output FILE  where to write (default fortunes.db)\n"
     "  -f, --force        replace FILE when it is a database or empty\n"
     "      --user         write your own default database instead, which the quip\n"
     "                     command reads in any folder without one (see quip(1))\n"},
    {"check", "[FILE]", "report every way FILE breaks quip's contract", "h", kPlainOptions, 0, 1,
     "FILE", runCheck,
     "FILE is fortunes.db unless given. Exit status 1: it does not conform.\n"
     "\n"
     "Options:\n"},
    {"stats", "[FILE]", "lengths, and what quip -l and -s accept", "h", kPlainOptions, 0, 1, "FILE",
     runStats,
     "FILE is fortunes.db unless given.\n"
     "\n"
     "Options:\n"},
    {"search", "[-i] PATTERN [FILE]", "quotations matching a regular expression (RE2)", "ih",
     kSearchOptions, 1, 2, "PATTERN", runSearch,
     "FILE is fortunes.db unless given. Exit status 1: nothing matched.\n"
     "\n"
     "Options:\n"
     "  -i, --ignore-case  match case-insensitively\n"},
    {"export", "[FILE]", "the collection in the plain-text format", "h", kPlainOptions, 0, 1,
     "FILE", runExport,
     "FILE is fortunes.db unless given.\n"
     "\n"
     "Options:\n"},
};

// Prints the help of one command: its usage line, what it does, its options.
void printCommandHelp(const Command& command) {
  std::printf("Usage: quip-db %s %s\n", command.name, command.synopsis);
  std::string summary = command.summary;
  summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
  std::printf("%s.\n\n", summary.c_str());
  std::fputs(command.help, stdout);
  std::fputs(kCommonOptionsHelp, stdout);
}

// Prints the usage screen, its commands in one column and their summaries
// in the next.
void printUsage() {
  size_t width = 0;
  for (const Command& command : kCommands) {
    width = std::max(width, std::strlen(command.name) + 1 + std::strlen(command.synopsis));
  }
  std::fputs(kUsageHead, stdout);
  for (const Command& command : kCommands) {
    const std::string shown = std::string(command.name) + " " + command.synopsis;
    std::printf("  %-*s  %s\n", static_cast<int>(width), shown.c_str(), command.summary);
  }
  std::fputs(kUsageTail, stdout);
}

ToolStatus usageError(const std::string& message) { return {kExitUsage, message, true}; }

// Notes a --help or --version, unless one of them came earlier.
void noteScreenRequest(int option, CommandLine* line) {
  if (!line->help && !line->version) {
    line->help = option == 'h';
    line->version = option == kVersionOption;
  }
}

// Reads the command's options (the words after argv[commandIndex]) with
// getopt_long, which prints its own complaints in the usual form.
ToolStatus scanCommandLine(const Command& command, int argc, const char* const* argv,
                           int commandIndex, CommandLine* line) {
  std::vector<char*> words = getoptWords(argc, argv, commandIndex + 1);
  const int count = static_cast<int>(words.size()) - 1;
  int option = 0;
  while ((option = getopt_long(count, words.data(), command.shortOptions, command.longOptions,
                               nullptr)) != -1) {
    switch (option) {
      case 'o':
        line->output = optarg;
        line->outputGiven = true;
        break;
      case 'f':
        line->force = true;
        break;
      case 'i':
        line->ignoreCase = true;
        break;
      case kUserOption:
        line->user = true;
        break;
      case 'h':
      case kVersionOption:
        noteScreenRequest(option, line);
        break;
      default:
        return usageError("");  // getopt_long has said what is wrong
    }
  }
  for (int i = optind; i < count; ++i) {
    line->operands.emplace_back(words[static_cast<size_t>(i)]);
  }
  if (line->help || line->version) {
    return {};
  }
  if (line->user && line->outputGiven) {
    return usageError("--user and --output name two places to write; give one");
  }
  if (line->output.empty()) {
    return usageError("the output file name is empty");
  }
  if (line->output == "-") {
    // "-" names standard input as a source, but SQLite writes only to a file.
    return usageError("a database cannot be written to standard output");
  }
  if (line->operands.size() < command.leastOperands) {
    return usageError(std::string(command.name) + ": missing " + command.operandName);
  }
  if (line->operands.size() > command.mostOperands) {
    return usageError(std::string(command.name) + ": unexpected argument '" +
                      line->operands[command.mostOperands] + "'");
  }
  return {};
}

// Reads the options before the command (--help and --version, in any
// unambiguous prefix); returns the index of the command word in argv, or argc
// when there is none.
ToolStatus scanLeadingOptions(int argc, const char* const* argv, CommandLine* line,
                              int* commandIndex) {
  std::vector<char*> words = getoptWords(argc, argv, 1);
  int option = 0;
  // "+": the options end at the command word.
  while ((option = getopt_long(argc, words.data(), "+h", kPlainOptions, nullptr)) != -1) {
    if (option != 'h' && option != kVersionOption) {
      return usageError("");  // getopt_long has said what is wrong
    }
    noteScreenRequest(option, line);
  }
  *commandIndex = optind;
  return {};
}

// Prints the screen that --help or --version asked for, if either did:
// the help of command when one is given, else quip-db's.
bool printRequestedScreen(const CommandLine& line, const Command* command) {
  if (line.help && command != nullptr) {
    printCommandHelp(*command);
  } else if (line.help) {
    printUsage();
  } else if (line.version) {
    std::fputs(kVersionScreen, stdout);
  }
  return line.help || line.version;
}

ToolStatus runCommandLine(int argc, const char* const* argv) {
  CommandLine leading;
  int commandIndex = 1;
  ToolStatus status = scanLeadingOptions(argc, argv, &leading, &commandIndex);
  if (!status.ok() || printRequestedScreen(leading, nullptr)) {
    return status;
  }
  if (commandIndex >= argc) {
    return usageError("missing command");
  }
  const std::string word = argv[commandIndex];
  if (word == "help") {
    printUsage();
    return {};
  }
  for (const Command& command : kCommands) {
    if (word == command.name) {
      CommandLine line;
      status = scanCommandLine(command, argc, argv, commandIndex, &line);
      if (!status.ok() || printRequestedScreen(line, &command)) {
        return status;
      }
      return command.run(line);
    }
  }
  return usageError("unknown command '" + word + "'");
}

// Standard output is checked once at the end, as every write goes through it:
// a full disk or a closed output must not pass for success.
ToolStatus closeStandardOutput() {
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  const int error = errno;
  if (std::fclose(stdout) != 0 && !failed) {
    return writeFailure(errno);
  }
  if (failed) {
    return writeFailure(error);
  }
  return {};
}

}  // namespace

int runQuipDb(int argc, const char* const* argv) {
  // Case folding follows the user's locale; numbers keep the C locale's form.
  std::setlocale(LC_CTYPE, "");
  ToolStatus status = runCommandLine(argc, argv);
  const ToolStatus closed = closeStandardOutput();
  const bool saidNothing =
      status.ok() || (status.exitStatus == kExitFailure && status.message.empty());
  if (!closed.ok() && saidNothing) {
    status = closed;
  }
  return reportStatus(status);
}

int reportStatus(const ToolStatus& status) {
  if (!status.message.empty()) {
    std::fprintf(stderr, "quip-db: %s\n", status.message.c_str());
  }
  if (status.pointToHelp) {
    std::fputs("Try 'quip-db --help' for more information.\n", stderr);
  }
  return status.exitStatus;
}
