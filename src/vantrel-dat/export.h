// SPDX-License-Identifier: MIT
// Export and diff of vantrel-dat (export.cpp): a data file's records as
// TOML or JSON, and what differs between two images of one kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vantrel-dat/layout.h"

namespace vdat {

// Whole records in a file of that size, and the bytes after them that are no
// record of the kind (a partial record; for levels.dat also what follows
// level 255).
struct Shape {
  int64_t records = 0;
  int64_t rest = 0;
};
Shape ShapeOf(Kind kind, int64_t size);
// A warning for a file whose size is not one of its kind; empty when it is.
std::string SizeWarning(Kind kind, int64_t size, const std::string& name);

// The text of a file: a header line naming the file (its last path
// component only, so that the text does not depend on how the path was
// typed) and its record count, then one table per record.
std::string ExportToml(Kind kind, const Bytes& file, const std::string& name);
// Its first line (without the line break), and the lines of record i's
// table: a blank line, the [[header]], a line for each value.
std::string ExportHeader(Kind kind, const Bytes& file, const std::string& name);
std::string ExportTable(Kind kind, const Bytes& file, int64_t i);
// The line of one value, as ExportTable writes it.
std::string ValueLine(const Field& f, const Value& v);
// The same records as JSON, keys in record order.
std::string ExportJson(Kind kind, const Bytes& file);

// What differs between two images of one kind, in record order: a changed
// field ("level 12 max_dls: 10 -> 25"; levels a file does not hold count as
// zeros), or a protocol added or removed at the end of the list.
struct Change {
  enum class What { Field, Added, Removed };
  int64_t record = 0;  // from 1
  What what = What::Field;
  std::string line;
};
std::vector<Change> Changes(Kind kind, const Bytes& a, const Bytes& b);
// The lines of changes.
std::vector<std::string> LinesOf(const std::vector<Change>& changes);
// The lines of Changes.
std::vector<std::string> DiffImages(Kind kind, const Bytes& a, const Bytes& b);
// "3 fields changed in 2 records, 0 removed, 0 added".
std::string Summary(const std::vector<Change>& changes);

}  // namespace vdat
