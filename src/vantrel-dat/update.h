// SPDX-License-Identifier: MIT
// An export over an existing text (update.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vantrel-dat/layout.h"
#include "vantrel-dat/toml.h"

namespace vdat {

// The text old (an earlier export, perhaps edited) brought up to fresh, the
// export of file (what ExportToml(kind, file, name) writes): each value that differs is replaced where it
// stands; comments, blank lines, key order and how unchanged values are
// written stay. A table's lines, from the comment lines right above its
// header to the next table's, go with its record: dropped when the record
// is gone, and a new record's table comes from fresh, in its place among the
// protocols, after the last table for levels; the fields a level table
// leaves out are added after its last value. Levels are matched by number,
// protocols by name: a name one table and one record have, wherever each
// stands (the table moves with its protocol), the others in order (between
// matched names, by position). The
// first line, when it differs from fresh's only in its numbers, becomes
// fresh's; a blank old text gives fresh. Errors, and out not set, for an
// old text that does not read as a text of the kind or whose tables are
// inline (and, should the result not read as fresh does, one that says it
// cannot be updated in place).
// Only old is read as TOML: fresh's values, lines and tables are the
// records' own.
std::vector<Error> UpdateText(Kind kind, std::string_view old, const Bytes& file, const std::string& name,
                              const std::string& source, std::string& out);

}  // namespace vdat
