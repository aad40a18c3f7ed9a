// SPDX-License-Identifier: MIT
// The steps the commands share: the kind of the files, reading a text or a
// whole data file, checking a text and printing its errors, the import's
// write step, and the change lines with their summary.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "shared/backup.h"
#include "vantrel-dat/cli.h"
#include "vantrel-dat/export.h"
#include "vantrel-dat/file.h"
#include "vantrel-dat/hook.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/plan.h"
#include "vantrel-dat/steps.h"
#include "vantrel-dat/text.h"
#include "vantrel-dat/toml.h"

namespace vdat {

// Sets the reason of a refusal; false.
bool Bad(std::string& why, std::string text) {
  why = std::move(text);
  return false;
}

bool WriteOut(std::FILE* to, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), to) == text.size() && std::fflush(to) == 0;
}

// The change lines of an import or a diff on the standard output.
int PrintLines(const std::vector<std::string>& lines, const Io& io) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  if (!WriteOut(io.out, text)) return io.Fail(std::string("cannot write the standard output: ") + std::strerror(errno));
  return kDone;
}

bool KindOf(const Args& a, const std::vector<std::string>& files, Kind& kind, std::string& why) {
  if (a.kind) {
    kind = *a.kind;
    return true;
  }
  std::optional<Kind> found;
  for (const std::string& f : files) {
    std::optional<Kind> k = KindOfName(f);
    if (k && found && *k != *found) return Bad(why, "diff compares two files of one kind");
    if (k) found = k;
  }
  if (!found)
    return Bad(why, "cannot tell from the name of " + Printable(files[0]) +
                        " what it holds; use --kind protocol or --kind level");
  kind = *found;
  return true;
}

// The most bytes a text may hold: far above any board's text (all 255
// levels are about 90 KB), and a stop for /dev/zero or a wrong file.
constexpr size_t kMaxText = size_t{64} << 20;

bool ReadText(const std::string& path, std::string& text, std::string& why) {
  std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!in) return Bad(why, Printable(path) + ": " + std::strerror(errno));
  text.clear();
  // A regular file is read into one allocation of its size.
  struct stat st;
  if (fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    text.reserve(static_cast<size_t>(std::min<off_t>(st.st_size, kMaxText + 1)));
  char buf[65536];
  size_t n;
  bool tooLarge = false;
  while (!tooLarge && (n = std::fread(buf, 1, sizeof buf, in)) > 0) {
    text.append(buf, n);
    tooLarge = text.size() > kMaxText;
  }
  bool ok = !tooLarge && !std::ferror(in);
  if (tooLarge) why = Printable(path) + ": larger than 64 MiB, the most a text may hold";
  else if (!ok) why = Printable(path) + ": " + std::strerror(errno);
  if (in != stdin) std::fclose(in);
  return ok;
}

std::vector<Error> WithEmptyText(Kind kind, std::vector<Error> errors, const std::vector<Entry>& entries) {
  // An empty text is most often a failed export piped in or a file cut to
  // nothing: it would remove every protocol.
  if (errors.empty() && entries.empty())
    errors.push_back({1, 1, std::string("no [[") + LayoutOf(kind).table + "]] table (an empty text is never imported)"});
  return errors;
}

std::vector<Error> CheckErrors(Kind kind, const std::string& text, const std::string& source,
                               std::vector<Entry>& entries) {
  return WithEmptyText(kind, ParseText(kind, text, source, entries), entries);
}

void PrintErrors(const std::vector<Error>& errors, const std::string& source, int lineShift, const Io& io) {
  for (const Error& e : errors)
    std::fprintf(io.err, "%s:%d:%d: %s\n", Printable(source).c_str(), e.line + lineShift, e.column,
                 e.message.c_str());
}

size_t CheckText(Kind kind, const std::string& text, const std::string& source, std::vector<Entry>& entries,
                 const Io& io) {
  std::vector<Error> errors = CheckErrors(kind, text, source, entries);
  PrintErrors(errors, source, 0, io);
  return errors.size();
}

bool ReadWhole(const std::string& path, Bytes& data, std::string& why, bool* missing) {
  DataFile d;
  bool ok = OpenData(d, path, false, why) && ReadData(d, data, why);
  if (missing) *missing = d.missing;
  CloseData(d);
  if (!ok) why = Printable(path) + ": " + why;
  return ok;
}

int64_t Removed(const std::vector<Change>& changes) {
  int64_t removed = 0;
  for (const Change& c : changes) removed += c.what == Change::What::Removed;
  return removed;
}

bool WriteImport(DataFile& d, const Bytes& read, const Plan& plan, std::string& why, const char* command) {
  if (d.missing && !CreateData(d, why)) return Bad(why, why + "; nothing changed");
  if (!Unchanged(d, read, why)) return Bad(why, why + "; nothing changed");
  if (!backup::Make(d.f.fd, d.path, why)) return Bad(why, backup::Refused(why));
  NoteChanged(d.path);
  if (!WritePlan(d, plan, why) || !SyncData(d, why)) return Bad(why, why + "; the " + command + " stopped there");
  return true;
}

int Report(const std::vector<Change>& changes, bool dryRun, const Io& io) {
  int status = PrintLines(LinesOf(changes), io);
  std::fprintf(io.err, "vantrel-dat: %s%s\n", Summary(changes).c_str(), dryRun ? " (dry run: nothing was written)" : "");
  return status;
}

}  // namespace vdat
