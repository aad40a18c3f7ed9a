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
// 1), and the record's bytes holding the values the table gives (zeros
// elsewhere), with a bit for each field of the layout that it gives.
struct Entry {
  int64_t number = 0;
  Bytes record;
  uint64_t given = 0;
};
// The value of field i that the entry gives; none when it does not.
std::optional<Value> ValueOf(const Layout& l, const Entry& e, size_t i);
// Gives field i the value v.
void SetValue(const Layout& l, Entry& e, size_t i, const Value& v);

// Where a table and its values stand in the text, in lines and columns as
// toml++ counts them (for an update in place).
struct Position {
  int line = 0, column = 0;
};
struct ValuePlace {
  Position begin, end;
};
struct Place {
  Position header;
  bool isInline = false;
  std::optional<ValuePlace> number;               // a level's number
  std::vector<std::optional<ValuePlace>> values;  // by field of the layout
};

// How ParseText read a text: the tables its own reader took in the plain
// form that export writes, the pieces toml++ read alone, and whether the
// whole text was read at once after all.
struct Reading {
  int64_t plain = 0, pieces = 0;
  bool whole = false;
};

// Reads and checks a whole text: every error found, in the order of the
// text. A protocol table must give every field; a level table gives its
// number and any of its fields. With places, where each table stands.
// The text is read table by table (each [[header]] line starts a piece that
// is read alone: by a reader of the plain form that export writes, or where
// the piece holds anything else, by toml++); only where a piece does not
// read alone (a header line inside a multi-line string or array leaves a
// piece unterminated), or holds more than tables of the kind, is the whole
// text read at once. With how, how it was read.
std::vector<Error> ParseText(Kind kind, std::string_view text, const std::string& source,
                             std::vector<Entry>& entries, std::vector<Place>* places = nullptr,
                             Reading* how = nullptr);
// The same with the whole text read at once, as ParseText reads a text
// whose pieces do not read alone: both give the same errors, entries and
// places for every text.
std::vector<Error> ParseWholeText(Kind kind, std::string_view text, const std::string& source,
                                  std::vector<Entry>& entries, std::vector<Place>* places = nullptr);
// The same for a text of either kind: kind, when not set, becomes the one
// whose tables the text holds ([[protocol]] or [[level]]) when it reads as
// TOML (readable) and holds one of them alone; else it stays unset.
std::vector<Error> ParseTextOfKind(std::optional<Kind>& kind, bool& readable, std::string_view text,
                                   const std::string& source, std::vector<Entry>& entries);

}  // namespace vdat
