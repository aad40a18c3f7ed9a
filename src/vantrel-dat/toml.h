// SPDX-License-Identifier: MIT
// The TOML side of vantrel-dat (toml.cpp): a text read and checked into
// one entry per table, with every error found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel-dat/layout.h"

namespace vdat {

struct Error {
  int line = 0;
  int column = 0;
  std::string message;
};

// One table of the text: the level number (for protocols the position from
// 1) and a value for each field of the layout that the table gives.
struct Entry {
  int64_t number = 0;
  std::vector<std::optional<Value>> values;
};

// Reads and checks a whole text: every error found, in the order of the
// text. A protocol table must give every field; a level table gives its
// number and any of its fields.
std::vector<Error> ParseText(Kind kind, std::string_view text, const std::string& source,
                             std::vector<Entry>& entries);
// Which kind of table a text holds ([[protocol]] or [[level]]), when it
// reads as TOML (readable) and holds one of them.
std::optional<Kind> KindOfText(std::string_view text, bool& readable);
// The text as toml++ is to be given it, for a text that ParseText takes:
// the same lines and columns (toml.cpp says why it differs).
std::string TomlInput(std::string_view text);

}  // namespace vdat
