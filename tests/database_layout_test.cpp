/*
 * Tests two layout helpers. spreadRange divides the numbers 1..kQuotationCount among a given count
 * of quotations. estimateDatabaseSize predicts, from the quotations' byte lengths, the size of the
 * file buildDatabase writes, and it is checked against real files built from texts of chosen
 * lengths.
 */
#include "database_layout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "collection_build.h"
#include "contract.h"
#include "test_support.h"

namespace {

TEST(SpreadRange, GivesEachQuotationKOrKPlusOneNumbersInOrder) {
  for (const int count : {1, 2, 3, 7, 100, 7799, 15597, 15598}) {
    SCOPED_TRACE(count);
    // For count 7, base is 15598 / 7 = 2228, with remainder 2, so each range must hold 2228 or
    // 2229 numbers. Each range must start where the last one ended, beginning at 1 and ending at
    // 15598.
    const int base = kQuotationCount / count;
    int next = 1;
    for (int index = 0; index < count; ++index) {
      const NumberRange range = spreadRange(index, count, kQuotationCount);
      ASSERT_EQ(range.first, next);
      ASSERT_TRUE(range.count == base || range.count == base + 1) << range.count;
      next += range.count;
    }
    EXPECT_EQ(next, kQuotationCount + 1);
  }
}

TEST(EstimateDatabaseSize, FollowsTheFileAcrossTextLengths) {
  // Short rows share pages, rows of half a page take one each, and rows
  // longer than a page spill onto overflow pages: the estimate follows the
  // file in every regime, never below it.
  const struct {
    const char* name;
    std::vector<size_t> lengths;  // of the quotations, in bytes
  } cases[] = {
      {"tiny", {1, 2, 3}},
      {"short", {40, 80, 120, 160, 200}},
      {"600 bytes", {600}},
      {"two to a page", {2000}},
      {"just over half a page", {2100}},
      {"the longest that stays on its page", {4054}},
      {"one byte more spills", {4055}},
      {"two overflow pages", {9000}},
      {"mixed", {5, 700, 1500, 2050, 3000, 4500, 6000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string collection;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      // The "i:" prefix makes the texts differ, and resize pads with a letter per entry or
      // truncates, so length 1 turns "0:" into "0".
      std::string text = std::to_string(i) + ":";
      text.resize(c.lengths[i], static_cast<char>('a' + i % 26));
      collection += text + "\n%\n";
    }
    TempDir dir;
    BuildRequest request;
    request.output = dir.file("fortunes.db");
    request.sources = {dir.file("sized.txt")};
    writeFile(request.sources[0], collection);
    BuildSummary summary;
    ASSERT_TRUE(buildDatabase(request, &summary).ok());
    struct stat info {};
    ASSERT_EQ(stat(request.output.c_str(), &info), 0);
    const auto real = static_cast<double>(info.st_size);
    const double estimate = estimateDatabaseSize(c.lengths);
    std::printf("%s: estimate %.0f, file %.0f (%.3f)\n", c.name, estimate, real, estimate / real);
    EXPECT_GE(estimate, real);
    // The estimate may exceed the file by 5% plus 16 pages, but it must never fall short.
    EXPECT_LE(estimate, real * 1.05 + 16 * kDatabasePageSize);
  }
}

}  // namespace
