/*
 * Tests option handling at three levels: scanOptions with decideRun on raw argument vectors,
 * parseOptionsWith with a recording callback in place of the quotation action, and printUsage's
 * choice of program name. runParse puts "quip" in front of the arguments, builds a null-terminated
 * argv, clears the global recorded, captures stdout while parsing and returns that output with
 * whatever the callback stored. Because the callback can only write to that one global, every
 * parse must be preceded by clearing it, or a call from an earlier case would look like this
 * one's.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

// What the quotation action received, when it was called.
struct Recorded {
  // Set to true by every call, so the other fields mean something only when it is true.
  bool called = false;
  bool unfiltered = false;
  bool longOnly = false;
  int32_t threshold = 0;
  bool waitForInput = false;
};

// Written by recordQuotation and cleared before each parse, since it outlives every case.
Recorded recorded;

void recordQuotation(bool unfiltered, bool longOnly, int32_t threshold, bool waitForInput) {
  // The aggregate follows the field order of Recorded, with called first.
  recorded = {true, unfiltered, longOnly, threshold, waitForInput};
}

struct Outcome {
  std::string output;
  Recorded call;
};

// Taken by value so that adding "quip" leaves the caller's vector alone; the pointers are taken
// only after the insert, since the insert moves the strings.
Outcome runParse(std::vector<std::string> args) {
  args.insert(args.begin(), "quip");
  std::vector<const char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(arg.c_str());
  }
  // argv[argc] is nullptr by the C convention, and the count passed below leaves it out: {"-h"}
  // gives argc 2 and {"quip", "-h", nullptr}.
  argv.push_back(nullptr);
  recorded = {};
  Outcome outcome;
  outcome.output = captureStdout(
      [&] { parseOptionsWith(static_cast<int>(args.size()), argv.data(), recordQuotation); });
  outcome.call = recorded;
  return outcome;
}

// An argument vector for args after the program path "quip".
struct ArgumentVector {
  explicit ArgumentVector(std::vector<std::string> args) : words(std::move(args)) {
    words.insert(words.begin(), "quip");
    for (const std::string& word : words) {
      pointers.push_back(word.c_str());
    }
    pointers.push_back(nullptr);
  }
  // Counts the program path but not the trailing nullptr.
  int count() const { return static_cast<int>(words.size()); }
  std::vector<std::string> words;
  std::vector<const char*> pointers;
};

struct QuotationCase {
  std::vector<std::string> args;
  bool unfiltered;
  bool longOnly;
  int32_t threshold;
  bool waitForInput;
};

// Every case decides a quotation run, unknown options included. With no arguments the run is
// unfiltered with threshold 160. -s or -l switch off unfiltered, and -l sets longOnly even after a
// bare -n. The digits at the front of a value are read, so "12abc" gives 12 and "0x20" gives 0.
// Values too big saturate at INT32_MAX. A value with a sign, a space or no digits keeps the
// previous threshold.
TEST(ScanOptions, ReadsTheValuesOfAQuotationRun) {
  const QuotationCase cases[] = {
      {{}, true, false, 160, false},
      {{"-s", "-n", "80", "-w"}, false, false, 80, true},
      {{"-l"}, false, true, 160, false},
      {{"-l", "-l"}, false, true, 160, false},
      {{"-n", "300", "-l"}, false, true, 300, false},
      {{"-n", "-l"}, false, true, 160, false},
      {{"-l", "-n"}, false, true, 160, false},
      {{"-n", "100", "-n", "200"}, true, false, 200, false},
      {{"-n", "100", "-n", "abc"}, true, false, 100, false},
      {{"-n", "-5"}, true, false, 160, false},
      {{"-n", "+5"}, true, false, 160, false},
      {{"-n", ""}, true, false, 160, false},
      {{"-n", " 5"}, true, false, 160, false},
      {{"-n", "\xc3\xa9"}, true, false, 160, false},
      {{"-n", "12abc"}, true, false, 12, false},
      {{"-n", "007"}, true, false, 7, false},
      {{"-n", "0x20"}, true, false, 0, false},
      {{"-n", "0"}, true, false, 0, false},
      {{"-n", "2147483647"}, true, false, INT32_MAX, false},
      {{"-n", "2147483648"}, true, false, INT32_MAX, false},
      {{"-n", "99999999999999999999999999999"}, true, false, INT32_MAX, false},
      {{"-L"}, true, false, 160, false},
      {{"--l"}, true, false, 160, false},
      {{"-lw"}, true, false, 160, false},
      {{"/h"}, true, false, 160, false},
      {{"-x"}, true, false, 160, false},
      {{"250", "-l"}, false, true, 160, false},
      {{"-w", "-w"}, true, false, 160, true},
  };
  // Brackets show empty and space-led arguments in a failure, so {"-n", ""} traces as "[-n][]".
  for (const QuotationCase& c : cases) {
    std::string label;
    for (const std::string& arg : c.args) {
      label += "[" + arg + "]";
    }
    SCOPED_TRACE(label);
    const ArgumentVector argv(c.args);
    const Options options = scanOptions(argv.count(), argv.pointers.data());
    EXPECT_EQ(decideRun(options), Decision::kQuotation);
    EXPECT_EQ(options.unfiltered, c.unfiltered);
    EXPECT_EQ(options.longOnly, c.longOnly);
    EXPECT_EQ(options.lengthThreshold, c.threshold);
    EXPECT_EQ(options.waitForInput, c.waitForInput);
  }
}

TEST(ParseOptions, HandsTheScannedValuesToTheQuotationRun) {
  // The same arguments as the second scan case, so the callback must get exactly what scanOptions
  // read.
  const Outcome outcome = runParse({"-s", "-n", "80", "-w"});
  EXPECT_EQ(outcome.output, "");
  ASSERT_TRUE(outcome.call.called);
  EXPECT_FALSE(outcome.call.unfiltered);
  EXPECT_FALSE(outcome.call.longOnly);
  EXPECT_EQ(outcome.call.threshold, 80);
  EXPECT_TRUE(outcome.call.waitForInput);
}

// Both orders of -l and -s conflict, and the conflict wins even over -h. Without a conflict, -h
// wins over the rest. In no case is the quotation action called.
TEST(ParseOptions, ConflictAndUsageComeBeforeAQuotation) {
  const std::string usage = std::string("quip") + kUsageScreenBody;
  const std::string conflict = "Wrong sequence of args given. I'm confused!\n";
  const struct {
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {{"-l", "-s"}, conflict},
      {{"-s", "-l"}, conflict},
      {{"-l", "-w", "-s"}, conflict},
      {{"-h", "-l", "-s"}, conflict},
      {{"-h"}, usage},
      {{"-h", "-w"}, usage},
      {{"-h", "-l"}, usage},
      {{"-n", "5", "-h", "-s"}, usage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Outcome outcome = runParse(c.args);
    EXPECT_EQ(outcome.output, c.output);
    EXPECT_FALSE(outcome.call.called);
  }
}

// With argc 0 and a null argv there is no path to name, yet the action still runs with the
// defaults and nothing is printed.
TEST(ParseOptions, NoProgramPathGivesAPlainRun) {
  recorded = {};
  const std::string output = captureStdout([] { parseOptionsWith(0, nullptr, recordQuotation); });
  EXPECT_EQ(output, "");
  EXPECT_TRUE(recorded.called);
  EXPECT_TRUE(recorded.unfiltered);
  EXPECT_EQ(recorded.threshold, kDefaultLengthThreshold);
}

// The name is what follows the last backslash, and forward slashes are kept: "a/b\\c/d" shows
// "c/d", and a trailing backslash shows an empty name.
TEST(Usage, ShowsWhatFollowsTheLastBackslash) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"quip", "quip"},    {"C:\\Program Files\\quip\\quip.exe", "quip.exe"},
      {"dir\\", ""},       {"/usr/local/bin/quip", "/usr/local/bin/quip"},
      {"a/b\\c/d", "c/d"}, {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(captureStdout([&] { printUsage(c.path); }), std::string(c.name) + kUsageScreenBody);
  }
}

}  // namespace
