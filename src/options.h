#pragma once

#include <cstdint>
#include <cstdio>

#include "contract.h"

// The largest accepted argument count, the program path included.
constexpr int kMaxArgc = 5;

constexpr const char* kTooManyArgsMessage = "Too much args given. I'm confused!";
constexpr const char* kConflictMessage = "Wrong sequence of args given. I'm confused!";

// The parsed command line.
struct Options {
  bool unfiltered = true;
  bool longOnly = false;
  bool shortOnly = false;
  int32_t lengthThreshold = kDefaultLengthThreshold;
  bool waitForInput = false;
  bool showHelp = false;
};

// What a run does once the command line has been read.
enum class Decision { kConflict, kUsage, kQuotation };

// The quotation work that the decision hands over to: selectQuotation in the
// program, a recorder in tests.
using QuotationAction = void (*)(bool unfiltered, bool longOnly, int32_t lengthThreshold,
                                 bool waitForInput);

// Reads the arguments after argv[0] into Options; argc may be 0.
Options scanOptions(int argc, const char* const* argv);

// Picks the end of the run for scanned options: conflict before usage.
Decision decideRun(const Options& options);

// Value of the leading decimal digits of text, saturated at INT32_MAX;
// text must start with a digit.
int32_t parseThreshold(const char* text);

// Scans argv, then prints the conflict complaint, the usage screen, or calls
// action with the four values a quotation run needs.
void parseOptionsWith(int argc, const char* const* argv, QuotationAction action);

// parseOptionsWith with selectQuotation as the action.
void parseOptions(int argc, const char* const* argv);

// Writes the usage screen for programPath (may be null) to stream.
void writeUsage(std::FILE* stream, const char* programPath);

// Writes the usage screen to standard output.
void printUsage(const char* programPath);
