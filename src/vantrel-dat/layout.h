// SPDX-License-Identifier: MIT
// The two records of vantrel-dat, protocol.dat's and levels.dat's, as lists
// of fields read and written in the record's bytes (fields.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/record.h"

namespace vdat {

using Bytes = std::vector<uint8_t>;

enum class Kind { Protocol, Level };

struct Value {
  int64_t num = 0;                 // the integer types, Char (the byte), Mean (0 or 1)
  std::string text;                // Text: the CP437 bytes
  std::vector<std::string> codes;  // Codes: the six texts
  bool operator==(const Value&) const = default;
};

// A field of a record's table (shared/record.h), read and written in the
// record's bytes. In the texts a Text is a TOML string of CP437 characters,
// a Char a one-character string, a Mean "good" or "bad", Codes an array of
// six strings, the other kinds integers in the range of their kind.
struct Field {
  const char* name;
  FieldKind kind;
  int capacity;  // Text and Codes: the most characters one text holds
  int offset;    // where the field's bytes lie in the record
  int size;
  std::function<Value(const uint8_t* rec)> get;
  // Writes the value into this field's bytes only; a text keeps the bytes
  // after its new length, and a code list changes only the codes that differ.
  std::function<void(uint8_t* rec, const Value& v)> set;
};

struct Layout {
  Kind kind;
  const char* table;  // the TOML array of tables: "protocol" or "level"
  const char* file;   // the usual file name
  int recSize;
  std::vector<Field> fields;
};

const Layout& LayoutOf(Kind kind);
// The kind a file name stands for (protocol.dat, levels.dat, any case).
std::optional<Kind> KindOfName(std::string_view path);

}  // namespace vdat
