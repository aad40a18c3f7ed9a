// SPDX-License-Identifier: MIT
// vantrel-dat diff: the fields that differ between two data files of one
// kind.
#include <string>
#include <vector>

#include "vantrel-dat/cli.h"
#include "vantrel-dat/commands.h"
#include "vantrel-dat/export.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/steps.h"

namespace vdat {

// Same, different, trouble: 0, 1, 2, as diff and cmp answer.
int DiffCommand(const Args& a, const Io& io) {
  Kind kind;
  Bytes first, second;
  std::string why;
  if (!KindOf(a, a.files, kind, why)) return io.Usage(why);
  if (!ReadWhole(a.files[0], first, why) || !ReadWhole(a.files[1], second, why)) {
    io.Fail(why);
    return kUsage;
  }
  const std::vector<std::string> lines = DiffImages(kind, first, second);
  if (PrintLines(lines, io) != kDone) return kUsage;
  return lines.empty() ? kDone : kFailed;
}

}  // namespace vdat
