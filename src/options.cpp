/*
 * Reads the command line in one pass into an Options value, picks one outcome from it (a conflict
 * message, the usage text or a quotation), and passes the options to a quotation action.
 * parseOptions supplies selectQuotation as that action, while parseOptionsWith takes the action as
 * a parameter. The usage text can go to any stream.
 */
#include "options.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstring>

#include "output.h"
#include "selection.h"

// from_chars stops at the first non-digit, so "200x" gives 200. Anything above INT32_MAX
// saturates, so "5000000000" gives 2147483647.
int32_t parseThreshold(const char* text) {
  uint32_t value = 0;
  const std::errc error = std::from_chars(text, text + std::strlen(text), value).ec;
  if (error == std::errc::result_out_of_range || value > static_cast<uint32_t>(INT32_MAX)) {
    return INT32_MAX;
  }
  return static_cast<int32_t>(value);
}

Options scanOptions(int argc, const char* const* argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-l") == 0) {
      options.longOnly = true;
      // Both -l and -s clear unfiltered; when both are given, decideRun reports the clash before
      // anything is selected.
      options.unfiltered = false;
    } else if (std::strcmp(arg, "-s") == 0) {
      options.shortOnly = true;
      options.unfiltered = false;
    } else if (std::strcmp(arg, "-n") == 0) {
      // The value is not consumed: it is examined in its own turn.
      // quip never sets a locale, so isdigit takes the ASCII digits only.
      if (i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0])) != 0) {
        // A value starting with a non-digit, such as "-5", leaves the threshold unchanged. A
        // repeated -n is read again, so the last one wins.
        options.lengthThreshold = parseThreshold(argv[i + 1]);
      }
    } else if (std::strcmp(arg, "-w") == 0) {
      options.waitForInput = true;
    } else if (std::strcmp(arg, "-h") == 0) {
      options.showHelp = true;
    }
  }
  return options;
}

Decision decideRun(const Options& options) {
  // The conflict is tested before help, so "-l -s -h" prints the conflict message, not the usage.
  if (options.longOnly && options.shortOnly) {
    return Decision::kConflict;
  }
  if (options.showHelp) {
    return Decision::kUsage;
  }
  return Decision::kQuotation;
}

void parseOptionsWith(int argc, const char* const* argv, QuotationAction action) {
  const Options options = scanOptions(argc, argv);
  switch (decideRun(options)) {
    case Decision::kConflict:
      writeLine(stdout, kConflictMessage);
      return;
    case Decision::kUsage:
      // With argc 0 the path is null, which writeUsage prints as an empty name.
      printUsage(argc > 0 ? argv[0] : nullptr);
      return;
    case Decision::kQuotation:
      action(options.unfiltered, options.longOnly, options.lengthThreshold, options.waitForInput);
      return;
  }
}

void parseOptions(int argc, const char* const* argv) {
  parseOptionsWith(argc, argv, selectQuotation);
}

void writeUsage(std::FILE* stream, const char* programPath) {
  const char* name = programPath != nullptr ? programPath : "";
  // Only a backslash is cut, so "C:\bin\quip.exe" prints as "quip.exe".
  if (const char* slash = std::strrchr(name, '\\')) {
    name = slash + 1;
  }
  std::fputs(name, stream);
  writeLine(stream, " [-h] [-l [-n]] [-s [-n]] [-w]");
  writeLine(stream, "   -h  -- Print this help screen");
  writeLine(stream,
            "   -l  -- Use only quotations longer than the length specified with -n,\n"
            "\tor 160 characters if -n is not used");
  writeLine(stream,
            "   -s  -- Use only quotations shorter than the length specified with -n,\n"
            "\tor 160 characters if -n is not used");
  writeLine(stream,
            "   -n  -- Override the length used by -l and -s to determine\n"
            "\t\"long\" and \"short\" messages (default 160 characters)");
  writeLine(stream, "   -w  -- Wait for a user input before terminating");
}

void printUsage(const char* programPath) { writeUsage(stdout, programPath); }
