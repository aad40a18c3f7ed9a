// SPDX-License-Identifier: MIT
// The data files through the board's file layer: whole reads, and the
// writes of an import in place, as the editors write them.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "shared/lockwait.h"
#include "shared/netfs.h"
#include "shared/shfile.h"
#include "vantrel-dat/file.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/plan.h"
#include "vantrel-dat/text.h"

namespace vdat {

namespace {

std::string Reason() { return shfile::LastErrorText(); }

// Takes the lock the editors take (a read lock for reading, a write lock for
// an import) and notes the file's state under it.
bool LockAndNote(DataFile& d, bool forWriting, std::string& why) {
  if (!shfile::LockOrSay(d.f.fd, forWriting ? shfile::LockKind::Write : shfile::LockKind::Read, "it",
                         "locked by another program; try again", why))
    return false;
  int err = 0;
  if (!shfile::FreshStateOf(d.f.fd, d.state, &err)) {  // what another machine wrote before the lock
    why = std::string("cannot get its state: ") + std::strerror(err);
    return false;
  }
  return true;
}

}  // namespace

bool OpenData(DataFile& d, const std::string& path, bool forWriting, std::string& why) {
  d.path = path;
  d.forWriting = forWriting;
  std::string warning;
  if (forWriting && !netfs::CheckBoard({shfile::DirOf(shfile::LinkTarget(path))}, why, warning)) return false;
  if (!warning.empty()) std::fprintf(stderr, "vantrel-dat: %s\n", Printable(warning).c_str());
  bool ok = forWriting ? shfile::ShOpenFile(d.f, path) : shfile::ShOpenReadOnly(d.f, path);
  if (!ok) {
    d.missing = shfile::RyFileError == shfile::kNotFound;
    why = Reason();
    return false;
  }
  if (forWriting && d.f.readOnly) {
    why = "read-only file system";
    return false;
  }
  return LockAndNote(d, forWriting, why);
}

bool CreateData(DataFile& d, std::string& why) {
  // O_EXCL inside: a file that appeared meanwhile is opened, never emptied;
  // the change check then finds it is not the empty file the plan expects.
  if (!shfile::ShOpenOrCreate(d.f, d.path)) {
    why = Reason();
    return false;
  }
  d.missing = false;
  return LockAndNote(d, true, why);
}

bool Unchanged(DataFile& d, const Bytes& read, std::string& why) {
  why.clear();
  shfile::FileState now;
  int err = 0;
  if (!shfile::StateOf(d.f.fd, now, &err)) {
    why = std::string("cannot get its state: ") + std::strerror(err);
    return false;
  }
  if (!shfile::NamesOpenFile(d.f.fd, d.path)) {
    why = "it was replaced or removed by another program during the import";
    return false;
  }
  // The state can look the same after a quick write (coarse timestamps), so
  // the bytes are compared too.
  Bytes again;
  if (shfile::Compare(d.state, now) != shfile::Change::Same || !ReadData(d, again, why) || again != read) {
    if (why.empty()) why = "it was changed by another program during the import";
    return false;
  }
  return true;
}

bool SyncData(DataFile& d, std::string& why) {
  int err = 0;
  if (shfile::SyncFile(d.f.fd, &err) == shfile::kOk) return true;
  why = std::string("cannot flush it to the disk: ") + std::strerror(err);
  return false;
}

bool ReadData(DataFile& d, Bytes& out, std::string& why) {
  out.clear();
  if (!shfile::ShSeekFile(d.f, 0)) {
    why = "cannot seek to the start";
    return false;
  }
  // The size noted under the lock, so that a large file is read into one
  // allocation (growing one would hold it twice for a moment).
  if (d.state.size > 0) out.reserve(static_cast<size_t>(d.state.size));
  uint8_t buf[65535];
  for (;;) {
    uint16_t got = 0;
    if (!shfile::ShRead(d.f, buf, sizeof buf, got)) {
      why = "cannot read: " + Reason();
      return false;
    }
    out.insert(out.end(), buf, buf + got);
    if (got < sizeof buf) return true;
  }
}

bool WritePlan(DataFile& d, const Plan& p, std::string& why) {
  for (const Range& r : p.writes) {
    if (r.at > INT32_MAX || !shfile::ShSeekFile(d.f, static_cast<int32_t>(r.at))) {
      why = "cannot seek to byte " + std::to_string(r.at);
      return false;
    }
    if (!shfile::ShWrite(d.f, p.image.data() + r.at, static_cast<uint16_t>(r.size))) {
      why = "cannot write bytes " + std::to_string(r.at) + " to " + std::to_string(r.at + r.size - 1) + ": " +
            Reason();
      return false;
    }
  }
  if (p.truncate) {
    int64_t end = static_cast<int64_t>(p.image.size());
    int err = 0;
    int16_t code = shfile::kInvalidArg;
    if (end <= INT32_MAX) {
      if (!shfile::ShSeekFile(d.f, static_cast<int32_t>(end)))
        err = shfile::LastErrno;  // the seek's reason, a record-file call's
      else
        code = shfile::TruncateHere(d.f, &err);
    }
    if (code != shfile::kOk) {
      why = "cannot cut the file at byte " + std::to_string(end) + ": " +
            (err != 0 ? std::strerror(err) : shfile::CodeText(code));
      return false;
    }
  }
  return true;
}

void CloseData(DataFile& d) { shfile::ShCloseFile(d.f); }

}  // namespace vdat
