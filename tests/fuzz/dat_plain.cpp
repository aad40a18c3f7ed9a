// SPDX-License-Identifier: MIT
// vantrel-dat's reading of a text table by table, where most tables are
// taken by its own reader of the plain form, against toml++ reading the
// whole text: the first byte picks the kind. Checked: the same errors (line,
// column, message), the same entries, and the same places of every table
// and value, for any text.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/toml.h"

namespace {

bool Same(const vdat::Position& a, const vdat::Position& b) { return a.line == b.line && a.column == b.column; }

bool Same(const std::optional<vdat::ValuePlace>& a, const std::optional<vdat::ValuePlace>& b) {
  return a.has_value() == b.has_value() && (!a || (Same(a->begin, b->begin) && Same(a->end, b->end)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzsupport::AbsolutePaths(argc, argv, {FUZZ_DICT});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const vdat::Kind kind = data[0] & 1 ? vdat::Kind::Level : vdat::Kind::Protocol;
  const std::string text = fuzzsupport::Text(data + 1, size - 1);
  std::vector<vdat::Entry> entries, whole;
  std::vector<vdat::Place> places, wholePlaces;
  const std::vector<vdat::Error> errors = vdat::ParseText(kind, text, "fuzz.toml", entries, &places);
  const std::vector<vdat::Error> wholeErrors = vdat::ParseWholeText(kind, text, "fuzz.toml", whole, &wholePlaces);
  FUZZ_CHECK(errors.size() == wholeErrors.size());
  for (size_t i = 0; i < errors.size(); ++i)
    FUZZ_CHECK(errors[i].line == wholeErrors[i].line && errors[i].column == wholeErrors[i].column &&
               errors[i].message == wholeErrors[i].message);
  FUZZ_CHECK(entries.size() == whole.size());
  for (size_t i = 0; i < entries.size(); ++i)
    FUZZ_CHECK(entries[i].number == whole[i].number && entries[i].given == whole[i].given &&
               entries[i].record == whole[i].record);
  FUZZ_CHECK(places.size() == wholePlaces.size());
  for (size_t i = 0; i < places.size(); ++i) {
    const vdat::Place &a = places[i], &b = wholePlaces[i];
    FUZZ_CHECK(Same(a.header, b.header) && a.isInline == b.isInline && Same(a.number, b.number) &&
               a.values.size() == b.values.size());
    for (size_t v = 0; v < a.values.size(); ++v) FUZZ_CHECK(Same(a.values[v], b.values[v]));
  }
  return 0;
}
