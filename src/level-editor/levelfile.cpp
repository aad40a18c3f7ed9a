// levels.dat: the whole level table, read at start-up and written by a save.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "level-editor/leveledit.h"
#include "shared/shfile.h"

namespace leveledit {

std::string LevelsPath() { return global::Cfg->DataPath.Get() + "levels.dat"; }

void CreateLevels() {
  for (int k = 1; k <= kLevels; ++k) {
    if (!global::ULevels[k]) global::ULevels[k] = static_cast<TLevelRec*>(std::calloc(1, sizeof(TLevelRec)));
    std::memset(global::ULevels[k], 0, sizeof(TLevelRec));
  }
}

void LoadLevels() {
  std::string path = LevelsPath();
  shfile::TFile f;
  bool open = shfile::ShOpenFile(f, path);
  // A file the operator may read but not write is still loaded, so that the
  // table shown is the real one; its save then fails and says so.
  if (!open && shfile::RyFileError == shfile::kAccessDenied) open = shfile::ShOpenReadOnly(f, path);
  if (open) {
    // A short file leaves the records it does not cover zero-filled.
    uint16_t got = 0;
    for (int k = 1; k <= kLevels; ++k) shfile::ShRead(f, global::ULevels[k], kRecSize, got);
  }
  shfile::ShCloseFile(f);
}

namespace {

// After a failed write, cuts off a record that was only partly appended, so
// the file holds whole records; bytes the file had before are never cut.
void DropPartialTail(shfile::TFile& f, int64_t oldLength, int64_t failedAt) {
  int64_t keep = std::max(oldLength, failedAt);
  if (shfile::FileLength(f) > keep && shfile::ShSeekFile(f, static_cast<int32_t>(keep))) shfile::TruncateHere(f);
}

}  // namespace

bool SaveLevels(std::string* why) {
  std::string path = LevelsPath();
  shfile::TFile f;
  // A missing levels.dat is created, so that a save is never lost.
  if (!shfile::ShOpenOrCreate(f, path)) {
    *why = shfile::LastErrorText();
    return false;
  }
  int64_t oldLength = shfile::FileLength(f);
  // The table is written from the start of the file, one whole record per
  // write; records past the 255th are left in place. The first failure ends
  // the save: a later write would land at the wrong place.
  for (int k = 1; k <= kLevels; ++k) {
    if (!shfile::ShWrite(f, global::ULevels[k], kRecSize)) {
      *why = shfile::LastErrorText();
      DropPartialTail(f, oldLength, int64_t{k - 1} * kRecSize);
      shfile::ShCloseFile(f);
      return false;
    }
  }
  shfile::ShCloseFile(f);
  return true;
}

}  // namespace leveledit
