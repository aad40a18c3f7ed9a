// SPDX-License-Identifier: MIT
// vantrel-dat copy: one level's record, byte for byte, onto other levels of
// levels.dat, through the import's write step (lock, change check, backup).
#include <algorithm>
#include <string>
#include <vector>

#include "level-editor/level_record.h"
#include "vantrel-dat/cli.h"
#include "vantrel-dat/commands.h"
#include "vantrel-dat/export.h"
#include "vantrel-dat/file.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/plan.h"
#include "vantrel-dat/steps.h"
#include "vantrel-dat/text.h"

namespace vdat {

namespace {

// A level number 1..255 as typed; 0 when it is none.
int LevelNumber(const std::string& text) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int n = std::stoi(text);
  return n >= 1 && n <= leveledit::kLevels ? n : 0;
}

}  // namespace

int CopyCommand(const Args& a, const Io& io) {
  const std::string& path = a.files[0];
  Kind kind;
  std::string why;
  if (!KindOf(a, {path}, kind, why)) return io.Usage(why);
  if (kind != Kind::Level) return io.Usage("copy copies levels; a protocol is copied in protocol-editor (C)");
  if (a.files.size() < 3) return io.Usage("copy takes levels.dat, the level to copy and the levels to copy it onto");
  std::vector<int> numbers;
  for (size_t i = 1; i < a.files.size(); ++i) {
    const int n = LevelNumber(a.files[i]);
    if (n == 0) return io.Usage(std::string("'").append(Printable(a.files[i])).append("' is no level number (1 to 255)"));
    numbers.push_back(n);
  }
  const int from = numbers[0];
  const int size = LayoutOf(kind).recSize;

  DataFile d;
  Bytes data;
  if (!OpenData(d, path, true, why) || !ReadData(d, data, why)) {
    CloseData(d);
    return io.Fail(Printable(path) + ": " + why + "; nothing changed");
  }
  // Levels the file does not hold whole are neither read nor written: the
  // editor's save is what fills a short file.
  const int held = static_cast<int>(ShapeOf(kind, static_cast<int64_t>(data.size())).records);
  for (int n : numbers)
    if (n > held) {
      CloseData(d);
      return io.Fail(Printable(path) + " holds levels 1 to " + std::to_string(held) + " whole, not level " +
                     std::to_string(n) + "; nothing changed");
    }
  Plan plan;
  plan.image = data;
  const auto at = [&](int n) { return static_cast<int64_t>(n - 1) * size; };
  for (size_t i = 1; i < numbers.size(); ++i) {
    const int to = numbers[i];
    if (std::equal(data.begin() + at(from), data.begin() + at(from) + size, plan.image.begin() + at(to))) continue;
    std::copy(data.begin() + at(from), data.begin() + at(from) + size, plan.image.begin() + at(to));
    plan.writes.push_back({at(to), size});
  }
  const std::vector<Change> changes = Changes(kind, data, plan.image);
  bool ok = plan.writes.empty() || WriteImport(d, data, plan, why, "copy");
  CloseData(d);
  if (!ok) return io.Fail(Printable(path) + ": " + why);
  return Report(changes, false, io);
}

}  // namespace vdat
