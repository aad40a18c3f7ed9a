// SPDX-License-Identifier: MIT
// A table of a text as the checks of toml.cpp take it, whoever read it; and
// a reader of its own for the plain form that export writes (plain.cpp),
// which gives for such a table what toml++ gives, many times faster.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel-dat/layout.h"
#include "vantrel-dat/toml.h"

namespace vdat {

// The Private Use Area's characters that toml.cpp gives toml++ in place of
// others; a text that holds one of them (written or as an escape) is
// refused there.
constexpr char32_t kSheltersFirst = 0xE000, kSheltersLast = 0xEBFF;

enum class Type : uint8_t { None, String, Integer, Float, Boolean, Date, Time, DateTime, Array, Table };

// A value with its place in the whole text (the end is where the next
// character would stand). An integer's value is num; a string's characters
// (UTF-8) are size bytes of Table::store from at, an array's values size
// nodes of Table::items from at.
struct Node {
  Type type = Type::None;
  Position begin, end;
  int64_t num = 0;
  uint32_t at = 0, size = 0;
};

struct Table {
  struct Key {
    uint32_t at = 0, size = 0;  // the name, in store
    Position place;
    Node value;
  };
  Position begin;  // of the header
  bool isInline = false;
  std::vector<Key> keys;
  std::vector<Node> items;
  std::string store;

  std::string_view Name(const Key& k) const { return std::string_view(store).substr(k.at, k.size); }
  std::string_view Text(const Node& n) const { return std::string_view(store).substr(n.at, n.size); }
  const Node& Item(const Node& array, size_t i) const { return items[array.at + i]; }
  const Node* Get(std::string_view name) const {
    for (const Key& k : keys)
      if (Name(k) == name) return &k.value;
    return nullptr;
  }
  // Empty again, keeping the memory for the next table.
  void Clear() {
    keys.clear();
    items.clear();
    store.clear();
  }
};

// Reads piece, a [[protocol]] or [[level]] header line and the lines up to
// the next header, that starts at line `line` of the text, into t: the
// kind its header names. Nothing when the piece holds anything but what
// this reader knows to read exactly as toml++ reads it: blank lines,
// comments, and lines of a bare key, '=' and an integer in decimal, true or
// false, a one-line "string" with the escapes of TOML, or a one-line array
// of those, each key once. Characters toml++ is not given as they are (see
// toml.cpp) are also left to it.
std::optional<Kind> ReadPlain(std::string_view piece, int line, Table& t);
// Whether text holds nothing but blank lines and comments that read so.
bool PlainBlank(std::string_view text);

}  // namespace vdat
