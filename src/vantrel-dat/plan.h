// SPDX-License-Identifier: MIT
// Applying a text to a data file (plan.cpp): the image the import leaves
// and the ranges to write.
#pragma once

#include <cstdint>
#include <vector>

#include "vantrel-dat/layout.h"
#include "vantrel-dat/toml.h"

namespace vdat {

struct Range {
  int64_t at = 0;
  int64_t size = 0;
};

// The file as the import leaves it, and what to write: ranges of image, in
// the order to write them, then a cut at image.size() when it shrank.
struct Plan {
  Bytes image;
  std::vector<Range> writes;
  bool truncate = false;
};

// Whether record bytes rec hold the value of field i that e gives: the same
// bytes of the field do, else the values are compared.
bool SameValue(const Layout& l, const Entry& e, size_t i, const uint8_t* rec);

Plan PlanImport(Kind kind, const Bytes& file, const std::vector<Entry>& entries);
// Whether the entries give the values the file holds, record by record (and
// as many protocols): the plan would write nothing, so no image is needed.
bool ChangesNothing(Kind kind, const Bytes& file, const std::vector<Entry>& entries);

}  // namespace vdat
