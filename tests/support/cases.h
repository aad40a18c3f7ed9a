// SPDX-License-Identifier: MIT
// Table tests: check(row) runs for every row of a table, each under a trace
// of the row's number and its `what` (the row's own words for itself) or
// `name`; a row without either as gtest prints it (a text, a number, a
// pair), a plain struct without them by its number alone. A fatal failure
// or a skip stops the table at its row.
//
//   struct Case { const char* what; std::string keys; int level; };
//   const Case cases[] = {{"next", "]", 2}, {"back", "[", 1}};
//   testing_support::ForEachCase(cases, [](const Case& c) { ... });
//
// fails with `row 1: "back"` in its trace.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <string>
#include <type_traits>

namespace testing_support {

template <class Row>
std::string CaseName(const Row& row) {
  if constexpr (requires { row.what; })
    return ": " + testing::PrintToString(row.what);
  else if constexpr (requires { row.name; })
    return ": " + testing::PrintToString(row.name);
  else if constexpr (std::is_class_v<Row> && std::is_aggregate_v<Row> &&
                     !requires(std::ostream& os) { os << row; })
    return "";
  else
    return ": " + testing::PrintToString(row);
}

template <class Rows, class Check>
void ForEachCase(const Rows& rows, Check check) {
  size_t n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE("row " + std::to_string(n++) + CaseName(row));
    check(row);
    if (testing::Test::HasFatalFailure() || testing::Test::IsSkipped()) return;  // as a loop would
  }
}

// The same, each row traced by one of its fields, the row's input:
// ForEachCase(cases, &Case::keys, [](const Case& c) { ... }).
template <class Rows, class Row, class Field, class Check>
void ForEachCase(const Rows& rows, Field Row::*input, Check check) {
  size_t n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE("row " + std::to_string(n++) + ": " + testing::PrintToString(row.*input));
    check(row);
    if (testing::Test::HasFatalFailure() || testing::Test::IsSkipped()) return;
  }
}

// A list written in place: ForEachCase({"protocol-editor", "level-editor"}, ...).
template <class Row, class Check>
void ForEachCase(std::initializer_list<Row> rows, Check check) {
  ForEachCase<std::initializer_list<Row>, Check>(rows, check);
}

}  // namespace testing_support
