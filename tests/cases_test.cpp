// SPDX-License-Identifier: MIT
// The table-case helper: a failing row's trace names it by number and by
// its `what`, or by its value where it has no `what`.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <string>
#include <utility>
#include <vector>

#include "support/cases.h"

namespace {

struct Named {
  const char* what;
  int x, y;
};

struct Plain {
  int x, y;
};

TEST(TableCases, AFailureNamesItsRow) {
  const Named named[] = {{"same", 1, 1}, {"apart", 2, 5}};
  EXPECT_NONFATAL_FAILURE(testing_support::ForEachCase(named, [](const Named& c) { EXPECT_EQ(c.x, c.y); }),
                          "row 1: \"apart\"");
  const std::vector<std::pair<std::string, int>> pairs = {{"a", 1}, {"bc", 1}};
  EXPECT_NONFATAL_FAILURE(
      testing_support::ForEachCase(pairs, [](const auto& p) { EXPECT_EQ(p.first.size(), size_t(p.second)); }),
      "row 1: (\"bc\", 1)");
  EXPECT_NONFATAL_FAILURE(testing_support::ForEachCase({"x", "y\r"}, [](const char* s) { EXPECT_STREQ(s, "x"); }),
                          "row 1: \"y\\r\"");
  const std::vector<Plain> plain = {{1, 1}, {2, 2}, {3, 4}};
  EXPECT_NONFATAL_FAILURE(testing_support::ForEachCase(plain, [](const Plain& p) { EXPECT_EQ(p.x, p.y); }),
                          "row 2");
}

TEST(TableCases, EveryRowRunsInOrder) {
  std::vector<int> seen;
  testing_support::ForEachCase({3, 1, 2}, [&](int v) { seen.push_back(v); });
  EXPECT_EQ(seen, (std::vector<int>{3, 1, 2}));
}

}  // namespace
