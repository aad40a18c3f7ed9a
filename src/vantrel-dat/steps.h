// SPDX-License-Identifier: MIT
// The steps vantrel-dat's commands share (steps.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vantrel-dat/cli.h"
#include "vantrel-dat/export.h"
#include "vantrel-dat/file.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/plan.h"
#include "vantrel-dat/toml.h"

namespace vdat {

// Sets the reason of a refusal; false.
bool Bad(std::string& why, std::string text);
// Writes text whole and flushes; false when it could not.
bool WriteOut(std::FILE* to, const std::string& text);
// The change lines of an import or a diff on the standard output.
int PrintLines(const std::vector<std::string>& lines, const Io& io);
// The kind of the data files: --kind, else their names; false with a usage
// message in why.
bool KindOf(const Args& a, const std::vector<std::string>& files, Kind& kind, std::string& why);
// Reads a text file ("-": standard input) of at most 64 MiB.
bool ReadText(const std::string& path, std::string& text, std::string& why);
// Reads a whole data file (read lock); false with "PATH: reason" in why,
// and *missing set when the file is not there.
bool ReadWhole(const std::string& path, Bytes& data, std::string& why, bool* missing = nullptr);
// The errors of a text with, when it has none, one for a text without a
// table (an empty text).
std::vector<Error> WithEmptyText(Kind kind, std::vector<Error> errors, const std::vector<Entry>& entries);
// Reads and checks a text (ParseText); an empty text (no table) is an
// error too.
std::vector<Error> CheckErrors(Kind kind, const std::string& text, const std::string& source,
                               std::vector<Entry>& entries);
// Each error on io.err as "SOURCE:LINE:COL: message", lines moved down by
// lineShift.
void PrintErrors(const std::vector<Error>& errors, const std::string& source, int lineShift, const Io& io);
// CheckErrors and PrintErrors; the number of errors.
size_t CheckText(Kind kind, const std::string& text, const std::string& source, std::vector<Entry>& entries,
                 const Io& io);
// How many records the changes remove.
int64_t Removed(const std::vector<Change>& changes);
// The import's write step, under the write lock of d: the change check
// against the bytes read, the backup, the plan's writes, the flush. Creates
// a missing file first. A reason in why says whether anything was written
// ("the <command> stopped there").
bool WriteImport(DataFile& d, const Bytes& read, const Plan& plan, std::string& why, const char* command = "import");
// The change lines on io.out and the summary line on io.err.
int Report(const std::vector<Change>& changes, bool dryRun, const Io& io);

}  // namespace vdat
