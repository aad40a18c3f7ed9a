// SPDX-License-Identifier: MIT
// vantrel-dat check: a text checked alone, as an import would check it; or
// FILE.dat, a data file read as the editors and the board read it, every
// record's form checked, and each protocol's upload and download program
// looked up where the board would find it. Nothing is run.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "level-editor/level_record.h"
#include "protocol-editor/protocol_record.h"
#include "vantrel-dat/cli.h"
#include "vantrel-dat/commands.h"
#include "vantrel-dat/export.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/steps.h"
#include "vantrel-dat/text.h"
#include "vantrel-dat/toml.h"

namespace vdat {

namespace {

// The problems of one record's fields: a text's length byte over its
// capacity (readers clamp it; the text is damaged). Numbers need no check:
// each field's range is its type's whole range (RangeOf), so every value a
// whole record holds is one the editors take.
template <class Rec>
void CheckFields(const RecField<Rec>* fields, size_t count, const Rec& r, const std::string& head,
                 std::vector<std::string>& problems) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
  for (size_t i = 0; i < count; ++i) {
    const RecField<Rec>& f = fields[i];
    const int texts = f.kind == FieldKind::Codes ? kCodeTexts : f.kind == FieldKind::Text ? 1 : 0;
    for (int t = 0; t < texts; ++t) {
      const int length = bytes[f.offset() + t * (f.capacity + 1)];
      if (length <= f.capacity) continue;
      std::string line = head + f.name;
      if (texts > 1) line += ' ' + std::to_string(t + 1);
      line += ": length " + std::to_string(length);
      line += ", over its " + std::to_string(f.capacity) + " characters";
      problems.push_back(line);
    }
  }
}

// The first word of a command line: the program the board runs.
std::string ProgramOf(const std::string& line) {
  const size_t from = line.find_first_not_of(' ');
  if (from == std::string::npos) return {};
  return line.substr(from, line.find(' ', from) - from);
}

// Whether path is a regular file the system would run for us.
bool Runnable(const std::string& path, bool& exists) {
  struct stat st;
  exists = stat(path.c_str(), &st) == 0;
  return exists && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

void CheckPrograms(const protedit::TProtRec& r, const std::string& head, std::vector<std::string>& problems) {
  for (const auto& [what, line] : {std::pair{"upload", r.UploadLine.Get()}, std::pair{"download", r.DownloadLine.Get()}}) {
    const std::string program = ProgramOf(line);
    if (program.empty()) continue;  // no command line: the direction is not offered
    if (std::string problem = ProgramProblem(program); !problem.empty())
      problems.push_back(head + what + " program '" + Printable(program) + "' " + problem);
  }
}

}  // namespace

bool IsDataName(const std::string& path) {
  std::string base = shfile::BaseOf(path);
  std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::tolower(c); });
  return base.size() > 4 && base.compare(base.size() - 4, 4, ".dat") == 0;
}

std::string ProgramProblem(const std::string& program) {
  bool exists = false;
  if (program.find('/') != std::string::npos) {
    if (Runnable(program, exists)) return {};
    return exists ? "is not executable" : "not found";
  }
  const char* env = std::getenv("PATH");
  const std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
  std::string notRunnable;
  for (size_t at = 0; at <= path.size();) {
    size_t end = path.find(':', at);
    if (end == std::string::npos) end = path.size();
    const std::string dir = end > at ? path.substr(at, end - at) : ".";  // an empty entry: the current directory
    const std::string candidate = dir + "/" + program;
    if (Runnable(candidate, exists)) return {};
    if (exists && notRunnable.empty()) notRunnable = candidate;
    at = end + 1;
  }
  return notRunnable.empty() ? "not found on PATH" : "on PATH is not executable (" + Printable(notRunnable) + ")";
}

int CheckData(const Args& a, const Io& io) {
  const std::string& path = a.files[0];
  Kind kind;
  std::string why;
  if (!KindOf(a, {path}, kind, why)) return io.Usage(why);
  Bytes data;
  if (!ReadWhole(path, data, why)) return io.Fail(why);
  const Layout& l = LayoutOf(kind);
  const Shape shape = ShapeOf(kind, static_cast<int64_t>(data.size()));
  const std::string name = Printable(path);
  std::vector<std::string> problems;
  if (std::string size = SizeWarning(kind, static_cast<int64_t>(data.size()), path); !size.empty())
    problems.push_back(size.substr(0, size.find(';')));  // without what an export or import does with it
  for (int64_t i = 0; i < shape.records; ++i) {
    const uint8_t* rec = data.data() + i * l.recSize;
    if (kind == Kind::Protocol) {
      protedit::TProtRec r;
      std::memcpy(&r, rec, sizeof r);
      const std::string head = name + ": protocol " + std::to_string(i + 1) + " (" + Printable(r.Name.Get()) + "): ";
      CheckFields(protedit::kFields, std::size(protedit::kFields), r, head, problems);
      CheckPrograms(r, head, problems);
    } else {
      TLevelRec r;
      std::memcpy(&r, rec, sizeof r);
      CheckFields(leveledit::kFields, std::size(leveledit::kFields), r, name + ": level " + std::to_string(i + 1) + ": ",
                  problems);
    }
  }
  for (const std::string& p : problems) std::fprintf(io.err, "%s\n", p.c_str());
  if (!problems.empty())
    return io.Fail(std::to_string(problems.size()) + (problems.size() == 1 ? " problem" : " problems") + " in " + name);
  std::fprintf(io.out, "%s: %lld %s %s, no problems\n", name.c_str(), static_cast<long long>(shape.records), l.table,
               shape.records == 1 ? "record" : "records");
  return std::fflush(io.out) == 0 ? kDone : kFailed;
}

int CheckCommand(const Args& a, const Io& io) {
  const std::string& source = a.files[0];
  if (IsDataName(source)) return CheckData(a, io);
  std::string text, why;
  if (!ReadText(source, text, why)) return io.Fail(why);
  bool readable = true;
  std::optional<Kind> kind = a.kind;
  std::vector<Entry> entries;
  std::vector<Error> found = ParseTextOfKind(kind, readable, text, source, entries);
  if (!kind && readable)
    return io.Fail(Printable(source) + " holds neither [[protocol]] nor [[level]] tables alone; give --kind");
  // A text that does not read as TOML has the same error for both kinds.
  found = WithEmptyText(kind.value_or(Kind::Protocol), std::move(found), entries);
  PrintErrors(found, source, 0, io);
  const size_t errors = found.size();
  if (errors > 0)
    return io.Fail(std::to_string(errors) + (errors == 1 ? " error" : " errors") + " in " + Printable(source));
  const Layout& l = LayoutOf(*kind);
  std::fprintf(io.out, "%s: %zu %s %s, no errors\n", Printable(source).c_str(), entries.size(), l.table,
               entries.size() == 1 ? "record" : "records");
  return std::fflush(io.out) == 0 ? kDone : kFailed;
}

}  // namespace vdat
