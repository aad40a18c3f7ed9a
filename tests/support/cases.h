// SPDX-License-Identifier: MIT
// Table tests: each row of a table of cases run with its input in the trace,
// so a failure names the row without a hand-written message.
//
//   struct Case { std::string keys; int level; };
//   const std::vector<Case> cases = {{"]", 2}, {"[", 1}};
//   testing_support::ForEachCase(cases, [](const Case& c) { ... });
//
// fails with "row 1 {"[", 1}" in its trace. A row is printed field by field
// (a plain struct of up to eight fields, a struct within it likewise; a
// field that is itself a C array is not supported): texts as quoted
// strings, other values as gtest prints them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace testing_support {

namespace cases_detail {

// Stands in for any one field when counting how many a struct has.
struct AnyField {
  template <class T>
  operator T&() const;  // only named in unevaluated braces
};

template <class Row, class... Counted>
constexpr size_t FieldCount() {
  if constexpr (requires { Row{Counted{}..., AnyField{}}; })
    return FieldCount<Row, Counted..., AnyField>();
  else
    return sizeof...(Counted);
}

template <class Row>
std::string RowText(const Row& r);

template <class V>
std::string Show(const V& v) {
  if constexpr (std::is_pointer_v<V> && std::is_convertible_v<const V&, std::string_view>)
    return v == nullptr ? "NULL" : testing::PrintToString(std::string(v));
  else if constexpr (std::is_convertible_v<const V&, std::string_view>)
    return testing::PrintToString(std::string(std::string_view(v)));
  else if constexpr (std::is_class_v<V> && std::is_aggregate_v<V>)
    return RowText(v);  // a struct within the row, field by field
  else
    return testing::PrintToString(v);
}

template <class... V>
std::string Fields(const V&... v) {
  std::string all;
  ((all += (all.empty() ? "" : ", ") + Show(v)), ...);
  return "{" + all + "}";
}

// The row's fields as one printable line: {field, field, ...}.
template <class Row>
std::string RowText(const Row& r) {
  constexpr size_t n = FieldCount<Row>();
  static_assert(n >= 1 && n <= 8, "RowText prints plain structs of one to eight fields");
  if constexpr (n == 1) {
    const auto& [a] = r;
    return Fields(a);
  } else if constexpr (n == 2) {
    const auto& [a, b] = r;
    return Fields(a, b);
  } else if constexpr (n == 3) {
    const auto& [a, b, c] = r;
    return Fields(a, b, c);
  } else if constexpr (n == 4) {
    const auto& [a, b, c, d] = r;
    return Fields(a, b, c, d);
  } else if constexpr (n == 5) {
    const auto& [a, b, c, d, e] = r;
    return Fields(a, b, c, d, e);
  } else if constexpr (n == 6) {
    const auto& [a, b, c, d, e, f] = r;
    return Fields(a, b, c, d, e, f);
  } else if constexpr (n == 7) {
    const auto& [a, b, c, d, e, f, g] = r;
    return Fields(a, b, c, d, e, f, g);
  } else {
    const auto& [a, b, c, d, e, f, g, h] = r;
    return Fields(a, b, c, d, e, f, g, h);
  }
}

}  // namespace cases_detail

using cases_detail::RowText;

// Calls check(row) for every row of cases, each under a trace of its
// number and fields.
template <class Cases, class Check>
void ForEachCase(const Cases& cases, Check check) {
  size_t i = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE("row " + std::to_string(i++) + " " + RowText(row));
    check(row);
  }
}

}  // namespace testing_support
