// SPDX-License-Identifier: MIT
// levels.dat: the whole level table, read at start-up and merged back by a
// save. Other programs of the board may change the file meanwhile, so a
// save writes only the levels changed here and keeps every level that only
// another program changed.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "level-editor/program.h"
#include "shared/backup.h"
#include "shared/bbsinit.h"
#include "shared/shfile.h"

namespace leveledit {

namespace {

// The file's bytes as one read finds them: the 255 records, zero-filled
// past the end of a shorter file, and how many bytes the file had of them.
struct Table {
  TLevelRec rec[kLevels + 1];
  int64_t covered = 0;
  bool Whole(int k) const { return covered >= int64_t{k} * kRecSize; }
};

bool Same(const TLevelRec& a, const TLevelRec& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string Reason() { return shfile::LastErrorText(); }

// Reads the table with one read from the start of the open file.
bool ReadTable(shfile::TFile& f, Table& t, std::string& why) {
  std::memset(t.rec, 0, sizeof t.rec);
  uint16_t got = 0;
  if (!shfile::ShSeekFile(f, 0) || !shfile::ShRead(f, &t.rec[1], static_cast<uint16_t>(kFileSize), got)) {
    why = "cannot read it: " + Reason();
    return false;
  }
  t.covered = got;
  return true;
}

// Takes the lock of the given kind on the open file; false with the reason.
// A waiting text is shown at the cursor's row while another program holds it.
// The file's state is then asked fresh, so that the read that follows sees
// all that another machine wrote before it let go of the lock.
bool Lock(shfile::TFile& f, shfile::LockKind kind, std::string& why, std::string_view waiting = {}) {
  if (!shfile::LockOrSay(f.fd, kind, "it", "file busy: another program holds its lock; try again", why, waiting))
    return false;
  shfile::FileState s;
  int err = 0;
  if (shfile::FreshStateOf(f.fd, s, &err)) return true;
  why = std::string("cannot get its state: ") + std::strerror(err);
  return false;
}

// Writes levels from..to of table in one write at their place in the file.
// A write that stopped part way past the old end is cut back to whole
// records; bytes the file had before are never cut.
bool WriteRun(shfile::TFile& f, const Table& table, int from, int to, int64_t oldLength, std::string& why) {
  const int64_t at = int64_t{from - 1} * kRecSize;
  if (!shfile::ShSeekFile(f, static_cast<int32_t>(at))) {
    why = "cannot write level " + std::to_string(from) + ": " + std::strerror(errno);
    return false;
  }
  const uint16_t n = static_cast<uint16_t>((to - from + 1) * kRecSize);
  if (shfile::ShWrite(f, &table.rec[from], n)) return true;
  why = Reason();
  int64_t length = shfile::FileLength(f);
  int64_t whole = at + (length - at) / kRecSize * kRecSize;
  int64_t keep = std::max(oldLength, whole);
  if (length > keep && shfile::ShSeekFile(f, static_cast<int32_t>(keep))) shfile::TruncateHere(f);
  return false;
}

}  // namespace

bool LevelsChanged() {
  for (int k = 1; k <= kLevels; ++k)
    if (!Same(*global::ULevels[k], E.Baseline[k])) return true;
  return false;
}

bool LevelsName(std::string& name, std::string& why) { return global::DataFileName("levels.dat", name, why); }

void CreateLevels() {
  bbsinit::InitLevels();
  std::memset(E.Baseline, 0, sizeof E.Baseline);
  E.BaselineCovered = 0;
}

bool LoadLevels(std::string& why) {
  std::string name;
  if (!LevelsName(name, why)) return false;
  shfile::TFile f;
  bool open = shfile::ShOpenFile(f, name);
  // A file the operator may read but not write is still loaded, so that the
  // table shown is the real one; its save then fails and says so.
  if (!open && shfile::RyFileError == shfile::kAccessDenied) open = shfile::ShOpenReadOnly(f, name);
  if (!open) {
    // Only a missing file starts as zeros: a table that is there but cannot
    // be read must never be shown empty, and later saved over.
    if (shfile::RyFileError == shfile::kNotFound) return true;
    why = Reason();
    return false;
  }
  Table t;
  bool ok = Lock(f, shfile::LockKind::Read, why, "levels.dat is locked by another program; waiting ...") &&
            ReadTable(f, t, why);
  shfile::ShCloseFile(f);  // closing drops the lock
  if (!ok) return false;
  for (int k = 1; k <= kLevels; ++k) *global::ULevels[k] = E.Baseline[k] = t.rec[k];
  E.BaselineCovered = t.covered;
  return true;
}

void MergeAnswers::Answer(bool yes) {
  for (int k : open) {
    asked[k] = true;
    overwrite[k] = yes;
  }
  open.clear();
}

namespace {

// Whether another program changed level k: the file as it is now holds the
// level whole, and otherwise than the baseline. What a shorter file lacks is
// no change: its zeros must never be taken for the level.
bool ChangedThere(const Table& disk, int k) { return disk.Whole(k) && !Same(disk.rec[k], E.Baseline[k]); }

// Decides each level against the file as it is now (disk): the version to
// keep goes into ULevels. False when levels changed on both sides still
// wait for the operator (in a.open, their disk versions in a.theirs).
bool Merge(const Table& disk, MergeAnswers& a) {
  a.open.clear();
  for (int k = 1; k <= kLevels; ++k) {
    const TLevelRec& mine = *global::ULevels[k];
    const TLevelRec& theirs = disk.rec[k];
    const bool here = !Same(mine, E.Baseline[k]), there = ChangedThere(disk, k);
    if (!there || Same(mine, theirs)) continue;
    if (here && !(a.asked[k] && Same(a.theirs[k], theirs))) {
      // Asked again when the other program changed the level once more.
      a.asked[k] = false;
      a.theirs[k] = theirs;
      a.open.push_back(k);
    }
  }
  if (!a.open.empty()) return false;
  for (int k = 1; k <= kLevels; ++k) {
    const bool here = !Same(*global::ULevels[k], E.Baseline[k]), there = ChangedThere(disk, k);
    if (there && (!here || !a.overwrite[k])) *global::ULevels[k] = disk.rec[k];
  }
  return true;
}

// Writes every level whose record the file lacks or holds otherwise, one
// write per run of such levels, and flushes the file to the disk.
// wrote: a write was begun (even one that failed may have changed the file);
// noBackup: the errno of a backup that could not be made.
bool WriteChanged(shfile::TFile& f, const Table& disk, bool& wrote, std::string& why, int& noBackup) {
  const int64_t oldLength = shfile::FileLength(f);
  const auto table = std::make_unique<Table>();  // the levels side by side, so that a run is one block
  Table& out = *table;
  for (int k = 1; k <= kLevels; ++k) out.rec[k] = *global::ULevels[k];
  auto differs = [&](int k) { return !disk.Whole(k) || !Same(out.rec[k], disk.rec[k]); };
  wrote = false;
  for (int k = 1; k <= kLevels; ++k) {
    if (!differs(k)) continue;
    int end = k;
    while (end < kLevels && differs(end + 1)) ++end;
    if (!wrote && !backup::Make(f.fd, f.name, why, &noBackup)) return false;  // before the first write
    wrote = true;
    if (!WriteRun(f, out, k, end, oldLength, why)) return false;
    k = end;
  }
  int err = 0;
  if (wrote && shfile::SyncFile(f.fd, &err) != shfile::kOk) {
    why = "cannot flush it to the disk: " + std::string(std::strerror(err));
    return false;
  }
  return true;
}

}  // namespace

SaveOutcome SaveLevels(MergeAnswers& answers, std::string& why) {
  std::string name;
  if (!LevelsName(name, why)) return SaveOutcome::Failed;
  shfile::TFile f;
  // The file is opened by its name at every save, so one that was replaced
  // since the load (a backup renamed over it) is the one merged with. A
  // missing levels.dat is created, so that a save is never lost; but one
  // that was there at the load is created only once the operator allowed
  // the whole table to be written without it.
  const bool mayCreate = E.BaselineCovered == 0 || answers.allowShorter == 0;
  if (!(mayCreate ? shfile::ShOpenOrCreate(f, name) : shfile::ShOpenFile(f, name))) {
    if (!mayCreate && shfile::RyFileError == shfile::kNotFound) {
      answers.shorter = 0;
      return SaveOutcome::Shorter;
    }
    why = Reason();
    return SaveOutcome::Failed;
  }
  if (f.readOnly) {  // on a read-only file system
    why = std::strerror(EROFS);
    shfile::ShCloseFile(f);
    return SaveOutcome::Failed;
  }
  Table disk;
  SaveOutcome outcome = SaveOutcome::Failed;
  if (Lock(f, shfile::LockKind::Write, why, "levels.dat is locked by another program; waiting ...") &&
      ReadTable(f, disk, why)) {
    std::vector<TLevelRec> kept(kLevels + 1);  // ULevels as they were, for a save that fails
    for (int k = 1; k <= kLevels; ++k) kept[k] = *global::ULevels[k];
    if (disk.covered < E.BaselineCovered && disk.covered != answers.allowShorter) {
      // Cut short or replaced by a shorter file since the load: asked
      // first, nothing done.
      answers.shorter = disk.covered;
      outcome = SaveOutcome::Shorter;
    } else if (!Merge(disk, answers)) {
      outcome = SaveOutcome::Conflicts;
    } else if (answers.noBackup = 0; WriteChanged(f, disk, answers.wrote, why, answers.noBackup)) {
      for (int k = 1; k <= kLevels; ++k) E.Baseline[k] = *global::ULevels[k];
      E.BaselineCovered = kFileSize;  // every level not held whole was written
      outcome = SaveOutcome::Saved;
    } else {
      // Not saved: the table stays as the operator left it.
      for (int k = 1; k <= kLevels; ++k) *global::ULevels[k] = kept[k];
      if (answers.noBackup != 0) outcome = SaveOutcome::NoBackup;
    }
  }
  shfile::ShCloseFile(f);  // closing drops the lock
  return outcome;
}

}  // namespace leveledit
