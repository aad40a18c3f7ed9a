// SPDX-License-Identifier: MIT
// vantrel-dat import: a whole text checked first, then only the bytes of
// the fields whose values differ written, under the write lock, the change
// check and a backup.
#include <string>
#include <vector>

#include "vantrel-dat/cli.h"
#include "vantrel-dat/commands.h"
#include "vantrel-dat/export.h"
#include "vantrel-dat/file.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/plan.h"
#include "vantrel-dat/steps.h"
#include "vantrel-dat/text.h"
#include "vantrel-dat/toml.h"

namespace vdat {

int ImportCommand(const Args& a, const Io& io) {
  const std::string& source = a.files[0];
  const std::string& path = a.files[1];
  Kind kind;
  std::string text, why;
  if (!KindOf(a, {path}, kind, why)) return io.Usage(why);
  if (!ReadText(source, text, why)) return io.Fail(why);
  std::vector<Entry> entries;
  if (size_t errors = CheckText(kind, text, source, entries, io); errors > 0)
    return io.Fail(std::to_string(errors) + (errors == 1 ? " error" : " errors") + " in " + Printable(source) + "; " +
                   Printable(path) + " was not changed");
  std::string().swap(text);  // the entries hold what it says

  DataFile d;
  Bytes data;
  bool ok = OpenData(d, path, !a.dryRun, why) || d.missing;
  ok = ok && (d.missing || ReadData(d, data, why));
  if (!ok) {
    CloseData(d);
    return io.Fail(Printable(path) + ": " + why + "; nothing changed");
  }
  if (ChangesNothing(kind, data, entries)) {
    CloseData(d);
    return Report({}, a.dryRun, io);
  }
  Plan plan = PlanImport(kind, data, entries);
  const std::vector<Change> changes = Changes(kind, data, plan.image);
  if (int64_t removed = Removed(changes); removed > 0 && !a.allowRemove) {
    CloseData(d);
    return io.Fail(Printable(source) + " would remove " + std::to_string(removed) +
                   (removed == 1 ? " record" : " records") + " from " + Printable(path) +
                   "; nothing changed (give --allow-remove to remove them)");
  }
  if (a.dryRun || (plan.writes.empty() && !plan.truncate)) {
    CloseData(d);
    return Report(changes, a.dryRun, io);
  }
  ok = WriteImport(d, data, plan, why);
  CloseData(d);
  if (!ok) return io.Fail(Printable(path) + ": " + why);
  return Report(changes, false, io);
}

}  // namespace vdat
