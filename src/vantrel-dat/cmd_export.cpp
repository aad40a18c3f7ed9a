// SPDX-License-Identifier: MIT
// vantrel-dat export: every record of a data file as TOML (or JSON), to
// the standard output or through a temporary file renamed over OUT; an OUT
// that holds a text of the kind is updated in place.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "vantrel-dat/cli.h"
#include "vantrel-dat/commands.h"
#include "vantrel-dat/export.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/output.h"
#include "vantrel-dat/steps.h"
#include "vantrel-dat/text.h"
#include "vantrel-dat/toml.h"
#include "vantrel-dat/update.h"

namespace vdat {

namespace {

// An export over an existing text of its kind: the text is updated in
// place (UpdateText), so that it keeps the operator's comments and layout;
// text is the export of data, updated or new.
// A text that does not read as one of the kind is left alone: overwriting it
// would lose what the operator wrote, so only --fresh does.
bool UpdateOver(Kind kind, const std::string& path, const Bytes& data, const std::string& name, std::string& text,
                const Io& io) {
  // A missing OUT, or one that is no regular file (a device, a FIFO), is
  // written to as before.
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    text = ExportToml(kind, data, name);
    return true;
  }
  std::string old, why;
  if (!ReadText(path, old, why)) {
    io.Fail(why);
    return false;
  }
  std::string updated;
  const std::vector<Error> errors = UpdateText(kind, old, data, name, path, updated);
  PrintErrors(errors, path, 0, io);
  if (errors.empty()) {
    text = std::move(updated);
    return true;
  }
  io.Fail(Printable(path) + " was not changed: it is not a " + LayoutOf(kind).file +
          " text that an export can update in place (--fresh writes a new text over it)");
  return false;
}

}  // namespace

int ExportCommand(const Args& a, const Io& io) {
  const std::string& path = a.files[0];
  Kind kind;
  std::string why;
  if (!KindOf(a, a.files, kind, why)) return io.Usage(why);
  Bytes data;
  if (!ReadWhole(path, data, why)) return io.Fail(why);
  std::string warning = SizeWarning(kind, static_cast<int64_t>(data.size()), path);
  if (!warning.empty()) std::fprintf(io.err, "vantrel-dat: warning: %s\n", warning.c_str());
  // The text over an existing one is made by UpdateOver.
  std::string text;
  if (a.json) text = ExportJson(kind, data);
  else if (a.output.empty() || a.output == "-" || a.fresh) text = ExportToml(kind, data, path);
  if (a.output.empty() || a.output == "-") {
    if (!WriteOut(io.out, text)) return io.Fail(std::string("cannot write the standard output: ") + std::strerror(errno));
    return kDone;
  }
  if (SameFile(a.output, path))
    return io.Fail(Printable(a.output) + " is " + Printable(path) + " itself; nothing written");
  if (!a.json && !a.fresh && !UpdateOver(kind, a.output, data, path, text, io)) return kFailed;
  if (!WriteTextFile(a.output, text, why)) return io.Fail(why);
  return kDone;
}

}  // namespace vdat
