// quip-tail, make bench's instrument for the filters' tail: the clock it sets
// must be the seed quip's generator gets, and the draws it counts quip's own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

constexpr int kNumbers = 15598;

// The number quip's generator draws first after srand(seed).
int firstDraw(unsigned seed) {
  std::srand(seed);
  return std::rand() % kNumbers + 1;
}

// How many draws after srand(seed) until number comes up.
long long drawsUntil(unsigned seed, int number) {
  std::srand(seed);
  long long draws = 1;
  while (std::rand() % kNumbers + 1 != number) {
    ++draws;
  }
  return draws;
}

RunResult runTail(const std::string& directory, const std::vector<std::string>& arguments) {
  RunRequest request;
  request.binary = QUIP_TAIL_BINARY;
  request.argv = {"quip-tail"};
  request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
  request.directory = directory;
  return runProgram(request);
}

// Every quotation reads as its own number.
class BenchTail : public testing::Test {
 protected:
  void SetUp() override {
    createFortunes(dir_.file("fortunes.db"),
                   numberedRows([](int n) { return "'" + std::to_string(n) + "', 10"; }));
  }
  TempDir dir_;
};

TEST_F(BenchTail, RunsQuipWithTheClockAtTheSeedGiven) {
  for (const unsigned seed : {0U, 1U, 1798761600U, 1828531584U}) {
    SCOPED_TRACE(seed);
    const RunResult run = runTail(dir_.path(), {"run", std::to_string(seed)});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, std::to_string(firstDraw(seed)) + "\n");
  }
}

TEST_F(BenchTail, CountsEachSeedsDrawsAndStatus) {
  runSql(dir_.file("fortunes.db"), "UPDATE fortunes SET length = 500 WHERE id = 777");
  const RunResult run = runTail(dir_.path(), {"count", "1000", "7", "3", "-l", "-n", "400"});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  std::istringstream lines(run.output);
  for (unsigned seed = 1000; seed < 1021; seed += 7) {
    SCOPED_TRACE(seed);
    long long seen = 0;
    int status = -1;
    long long draws = 0;
    lines >> seen >> status >> draws;
    lines.ignore(1000, '\n');
    EXPECT_EQ(seen, seed);
    EXPECT_EQ(status, 0);
    // The search's pick is the draw-by-draw search's: the first draw of 777.
    EXPECT_EQ(draws, drawsUntil(seed, 777));
  }
  EXPECT_TRUE(lines >> std::ws && lines.eof());
}

TEST_F(BenchTail, CountsARunThatEndsWithoutAMatch) {
  const RunResult run = runTail(dir_.path(), {"count", "5", "1", "1", "-l", "-n", "400"});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.output.substr(0, 4), "5 1 ");
}

TEST_F(BenchTail, RefusesABadCommandLine) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{},
                                             {"run"},
                                             {"run", "-1"},
                                             {"run", "12x"},
                                             {"count", "1", "1"},
                                             {"count", "1", "1", "z"},
                                             {"count", "2147483647", "1", "1"},
                                             {"walk"}}) {
    const RunResult run = runTail(dir_.path(), arguments);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.output, "");
  }
}

}  // namespace
