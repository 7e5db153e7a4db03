/*
 * Checks that drawQuotationNumber draws from std::rand: after the same seed each draw equals
 * rand() % 15598 + 1, stays within 1 to kQuotationCount, and reportQueryError ends the process
 * with status 1.
 */
#include "selection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "quotation_draw.h"

namespace {

TEST(Draw, StaysWithinTheQuotationNumbers) {
  std::srand(1);
  for (int i = 0; i < 100000; ++i) {
    const int number = drawQuotationNumber();
    ASSERT_GE(number, 1);
    ASSERT_LE(number, kQuotationCount);
  }
}

TEST(Draw, IsTheRemainderOfTheGeneratorsValue) {
  std::srand(77);
  std::vector<int> expected;
  for (int i = 0; i < 5; ++i) {
    // For example, rand() giving 31200 yields 31200 % 15598 + 1 = 5.
    expected.push_back(std::rand() % 15598 + 1);
  }
  std::srand(77);
  for (int value : expected) {
    EXPECT_EQ(drawQuotationNumber(), value);
  }
}

TEST(ReportQueryError, EndsTheProcessWithStatusOne) {
  EXPECT_EXIT(reportQueryError(nullptr, sqlite3_mprintf("boom"), false),
              ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(reportQueryError(nullptr, nullptr, false), ::testing::ExitedWithCode(1), "");
}

}  // namespace
