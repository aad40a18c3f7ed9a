// SPDX-License-Identifier: MIT
// vantrel-dat restore and backups, the numbered backups of a data file:
// restore one in place of the file, and list them with what each differs
// in from the file.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "shared/backup.h"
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

// The backup the operator named (empty: the newest one there is).
bool Chosen(const std::string& path, const std::string& number, int64_t& n, std::string& why) {
  const std::vector<int64_t> have = backup::Numbers(path);
  if (number.empty()) {
    if (have.empty()) {
      why = Printable(path) + " has no backups";
      return false;
    }
    n = have.back();
    return true;
  }
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
  if (ec != std::errc() || end != number.data() + number.size() || n < 1) {
    why = std::string("'").append(Printable(number)).append("' is no backup number");
    return false;
  }
  if (std::find(have.begin(), have.end(), n) == have.end()) {
    // A name there that is no backup says why it is not one.
    for (const backup::Entry& e : backup::List(path))
      if (e.n == n) {
        why = Printable(e.name) + ": " + e.skipped + "; nothing changed";
        return false;
      }
    why = "there is no backup " + Printable(backup::NameOf(path, n));
    return false;
  }
  return true;
}

// Backup n of path, opened as backup::Open allows (no link, no other
// user's file), and its state.
bool ReadBackup(const std::string& path, int64_t n, Bytes& image, shfile::FileState& state, std::string& why) {
  DataFile d;
  d.path = backup::NameOf(path, n);
  d.f.name = d.path;
  d.f.fd = backup::Open(path, n, why);
  if (d.f.fd < 0) return false;
  int err = 0;
  bool ok = shfile::StateOf(d.f.fd, state, &err);
  if (!ok) why = std::strerror(err);
  ok = ok && ReadData(d, image, why);
  CloseData(d);
  return ok;
}

// Why image, a backup of a file of this kind, is never put in its place:
// it holds the other kind's records. Empty when it may be.
std::string OtherKind(Kind kind, const std::string& name, int64_t size) {
  const int64_t levels = 255 * LayoutOf(Kind::Level).recSize, rec = LayoutOf(Kind::Protocol).recSize;
  if (kind == Kind::Level && size > 0 && size != levels && size % rec == 0)
    return Printable(name) + " holds " + std::to_string(size / rec) + " protocol records, not the level table";
  if (kind == Kind::Protocol && size == levels) return Printable(name) + " holds the level table, not protocols";
  return "";
}

// What putting image in the place of file writes: the pieces of a record's
// size that differ, neighbours joined up to the file layer's 16-bit count,
// from the start; then a cut where image is the shorter one.
Plan RestorePlan(Kind kind, const Bytes& file, const Bytes& image) {
  const int64_t rec = LayoutOf(kind).recSize, most = 65535 / rec * rec;
  const int64_t size = static_cast<int64_t>(image.size()), old = static_cast<int64_t>(file.size());
  Plan p;
  p.image = image;
  for (int64_t at = 0; at < size; at += rec) {
    const int64_t n = std::min(rec, size - at);
    if (at + n <= old && std::memcmp(file.data() + at, image.data() + at, static_cast<size_t>(n)) == 0) continue;
    Range* last = p.writes.empty() ? nullptr : &p.writes.back();
    if (last && last->at + last->size == at && last->size + n <= most) last->size += n;
    else p.writes.push_back({at, n});
  }
  p.truncate = size < old;
  return p;
}

// "2026-12-26 03:40:12", local time.
std::string TimeText(int64_t ns) {
  const time_t t = static_cast<time_t>(ns / 1000000000);
  struct tm tm {};
  char text[32];
  if (!localtime_r(&t, &tm) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm) == 0) return "?";
  return text;
}

// What a restore of a backup holding image would change in file.
std::string Summary(Kind kind, const Bytes& file, const Bytes& image) {
  if (file == image) return "the same as the file";
  const std::vector<std::string> changes = DiffImages(kind, file, image);
  if (changes.empty()) return "the same fields as the file, other bytes";
  if (changes.size() == 1) return "1 change: " + changes[0];
  return std::to_string(changes.size()) + " changes, the first: " + changes[0];
}

}  // namespace

bool RestoreBackup(Kind kind, const std::string& path, const std::string& number, bool allowRemove,
                   std::vector<std::string>& lines, std::string& why) {
  int64_t n = 0;
  if (!Chosen(path, number, n, why)) return false;
  const std::string name = backup::NameOf(path, n);
  Bytes image, data;
  shfile::FileState ignored;
  if (!ReadBackup(path, n, image, ignored, why)) {
    why = Printable(name) + ": " + why + "; nothing changed";
    return false;
  }
  const int64_t size = static_cast<int64_t>(image.size());
  if (std::string other = OtherKind(kind, name, size); !other.empty()) {
    why = other + "; nothing changed";
    return false;
  }
  // Then as an import: the write lock, the read, the change check, and the
  // file as it is now backed up, so that the restore can be undone too.
  DataFile d;
  bool ok = OpenData(d, path, true, why) || d.missing;
  ok = ok && (d.missing || ReadData(d, data, why));
  if (!ok) {
    CloseData(d);
    why = Printable(path) + ": " + why + "; nothing changed";
    return false;
  }
  if (data == image) {  // nothing to change: no backup, no write
    CloseData(d);
    lines.clear();
    return true;
  }
  // And guarded as an import is: what would lose records waits for
  // --allow-remove.
  const Shape shape = ShapeOf(kind, size);
  const bool whole = kind == Kind::Level ? shape.records == 255 && shape.rest == 0 : shape.rest == 0;
  const std::vector<Change> changes = Changes(kind, data, image);
  const int64_t removed = Removed(changes);
  if (!allowRemove && (!whole || removed > 0)) {
    CloseData(d);
    why = Printable(name) + (!whole ? " is not a whole " + std::string(kind == Kind::Level ? "level table" : "list of protocols") +
                                          " (" + std::to_string(size) + " bytes)"
                                    : " would remove " + std::to_string(removed) +
                                          (removed == 1 ? " record" : " records") + " from " + Printable(path)) +
          "; nothing changed (give --allow-remove to restore it)";
    return false;
  }
  ok = WriteImport(d, data, RestorePlan(kind, data, image), why, "restore");
  CloseData(d);
  if (!ok) {
    why = Printable(path) + ": " + why;
    return false;
  }
  lines = LinesOf(changes);
  return true;
}

bool ListBackups(Kind kind, const std::string& path, std::vector<std::string>& lines, std::string& why) {
  Bytes file;
  shfile::FileState state;
  bool missing = false;
  if (!ReadWhole(path, file, why, &missing) && !missing) return false;
  lines.clear();
  for (const backup::Entry& e : backup::List(path)) {
    const std::string base = shfile::BaseOf(e.name);
    std::string line = base.substr(shfile::BaseOf(path).size() + 2, base.size() - shfile::BaseOf(path).size() - 3) + "  ";
    Bytes image;
    if (!e.skipped.empty())
      line += "skipped: " + e.skipped;
    else if (ReadBackup(path, e.n, image, state, why))
      line += TimeText(state.mtimeNs) + "  " + std::to_string(image.size()) + " bytes  " + Summary(kind, file, image);
    else
      line += "cannot read it: " + why;
    lines.push_back(line);
  }
  return true;
}

int RestoreCommand(const Args& a, const Io& io) {
  Kind kind;
  std::string why;
  if (!KindOf(a, {a.files[0]}, kind, why)) return io.Usage(why);
  std::vector<std::string> lines;
  if (!RestoreBackup(kind, a.files[0], a.files.size() > 1 ? a.files[1] : "", a.allowRemove, lines, why)) return io.Fail(why);
  return PrintLines(lines, io);
}

int BackupsCommand(const Args& a, const Io& io) {
  Kind kind;
  std::string why;
  if (!KindOf(a, a.files, kind, why)) return io.Usage(why);
  std::vector<std::string> lines;
  if (!ListBackups(kind, a.files[0], lines, why)) return io.Fail(why);
  return PrintLines(lines, io);
}

}  // namespace vdat
