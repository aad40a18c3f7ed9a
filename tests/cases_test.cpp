// SPDX-License-Identifier: MIT
// The table-case helper: a row's trace names every field, in order.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/cases.h"

namespace {

struct Point {
  int x, y;
};

struct Row {
  const char* what;
  std::string keys;
  Point at;
  std::vector<uint8_t> bytes;
  bool ok;
};

TEST(TableCases, RowTextPrintsEveryFieldInOrder) {
  EXPECT_EQ(testing_support::RowText(Row{"one", "e2\r", {3, 4}, {7}, true}),
            "{\"one\", \"e2\\r\", {3, 4}, { '\\a' (7) }, true}");
  EXPECT_EQ(testing_support::RowText(Point{-1, 0}), "{-1, 0}");
  EXPECT_EQ(testing_support::RowText(Row{nullptr, "", {}, {}, false}), "{NULL, \"\", {0, 0}, {}, false}");
}

TEST(TableCases, AFailureNamesItsRow) {
  const std::vector<Point> points = {{1, 1}, {2, 5}};
  EXPECT_NONFATAL_FAILURE(testing_support::ForEachCase(points, [](const Point& p) { EXPECT_EQ(p.x, p.y); }),
                          "row 1 {2, 5}");
}

}  // namespace
