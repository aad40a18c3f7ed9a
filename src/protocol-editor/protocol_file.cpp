// SPDX-License-Identifier: MIT
// protocol.dat: the record I/O that the commands share, and the checks
// that keep them from undoing what another program of the board did.
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "console/console.h"
#include "console/message.h"
#include "protocol-editor/program.h"
#include "shared/backup.h"
#include "shared/lockwait.h"
#include "shared/onchange.h"
#include "shared/strproc.h"

namespace protedit {

FileShape ShapeOfLength(int64_t length) { return {length / kProtRecSize, length % kProtRecSize}; }

bool MeasureFile(FileShape& shape, std::string& why) {
  int64_t len = shfile::FileLength(E.F);
  if (len < 0) {
    why = "cannot get the file length";
    return false;
  }
  shape = ShapeOfLength(len);
  return true;
}

namespace {

// Positions are kept to signed 32-bit byte offsets, ShSeekFile's range.
bool InRange(int64_t pos, std::string& why) {
  if (pos < 0 || pos > std::numeric_limits<int32_t>::max()) {
    why = "position beyond 2 GiB";
    return false;
  }
  return true;
}

bool SeekTo(int64_t pos, std::string& why) {
  if (!InRange(pos, why)) return false;
  if (!shfile::ShSeekFile(E.F, static_cast<int32_t>(pos))) {
    why = "cannot seek";
    return false;
  }
  return true;
}

}  // namespace

bool ReadBlock(int64_t pos, void* buf, size_t n, size_t& got, std::string& why) {
  got = 0;
  if (!InRange(pos, why)) return false;
  if (!shfile::ShReadAt(E.F, pos, buf, n, got)) {
    why = shfile::LastErrorText();
    return false;
  }
  return true;
}

bool ReadAt(int64_t pos, void* buf, int n, std::string& why) {
  size_t got = 0;
  bool ok = ReadBlock(pos, buf, static_cast<size_t>(n), got, why);
  E.Res = static_cast<uint16_t>(got);
  if (!ok) return false;
  if (E.Res != n) {
    why = "the file ends early";
    return false;
  }
  return true;
}

bool WriteAt(int64_t pos, const void* buf, int n, std::string& why, int64_t length) {
  if (!InRange(pos, why)) return false;
  if (pos + n > std::numeric_limits<int32_t>::max()) {
    why = "the file would pass 2 GiB";
    return false;
  }
  if (length < 0) length = shfile::FileLength(E.F);
  if (!shfile::ShWriteAt(E.F, pos, buf, static_cast<size_t>(n))) {
    why = shfile::LastErrorText();
    // A write past the end that stopped part way (a full disk, a file-size
    // limit) leaves a piece of a record: cut the file back to what it held.
    std::string ignored;
    if (length >= 0 && shfile::FileLength(E.F) > length && SeekTo(length, ignored)) shfile::TruncateHere(E.F);
    return false;
  }
  return true;
}

bool OpenProtocolFile(std::string& why) {
  E.ReadOnly.clear();
  if (shfile::ShOpenOrCreate(E.F, E.DataName)) {
    if (E.F.readOnly) E.ReadOnly = std::strerror(EROFS);  // on a read-only file system
    return true;
  }
  why = shfile::LastErrorText();
  if (shfile::RyFileError != shfile::kAccessDenied || !shfile::ShOpenReadOnly(E.F, E.DataName)) return false;
  E.ReadOnly = why;
  return true;
}

namespace {

// True when DataName names the file open in F.
bool PathNamesF() {
  shfile::FileState open, named;
  return shfile::StateOf(E.F.fd, open) && shfile::StateOfPath(E.DataName, named) &&
         shfile::Compare(open, named) != shfile::Change::Replaced;
}

}  // namespace

bool Begin(shfile::LockKind kind, std::string& why) {
  if (!PathNamesF()) {
    shfile::ShCloseFile(E.F);
    if (!OpenProtocolFile(why)) {
      why = "cannot open protocol.dat again: " + why;
      return false;
    }
  }
  if (!shfile::LockOrSay(E.F.fd, kind, "protocol.dat", "protocol.dat is locked by another program; try again", why,
                         "protocol.dat is locked by another program; waiting ..."))
    return false;
  // Asked fresh under the lock: the size another machine's write left, and
  // a file renamed over the name between the check and the lock.
  int err = 0;
  if (!shfile::NamesOpenFile(E.F.fd, E.DataName, nullptr, &err)) {
    End();
    why = err != 0 ? std::string("cannot check protocol.dat: ") + std::strerror(err)
                   : "protocol.dat was replaced by another program; try again";
    return false;
  }
  return true;
}

void End() { shfile::UnlockFile(E.F.fd); }

bool AsListed() {
  shfile::FileState now;
  return shfile::StateOf(E.F.fd, now) && shfile::Compare(E.Listed, now) == shfile::Change::Same;
}

bool Sync(std::string& why) {
  int err = 0;
  if (shfile::SyncFile(E.F.fd, &err) == shfile::kOk) return true;
  why = "cannot flush protocol.dat to the disk: " + std::string(std::strerror(err));
  return false;
}

bool GoOnWithoutBackup(const std::string& command, const std::string& why, int err) {
  console::WriteMessage(console::WhereY(), backup::Question(E.DataName, err));
  if (strproc::UpCase(console::ReadKey()) == 'Y') {
    backup::GoOnWithout();
    return true;
  }
  E.Message = command + " failed: " + backup::Refused(why);
  return false;
}

void TellChanged() {
  std::string why;
  if (!onchange::Start(E.DataName, why)) AddMessage(why);
}

void CollectOnChange() {
  if (std::string failed = onchange::Collect(); !failed.empty()) {
    AddMessage(failed);
    E.Display = true;
  }
}

void AddMessage(const std::string& line) { E.Message += (E.Message.empty() ? "" : "; ") + line; }

std::string ChangedLine() { return "protocol.dat was changed by another program; nothing was done"; }

std::string ReadOnlyLine() { return "protocol.dat is read-only: " + E.ReadOnly + "; nothing changed"; }

}  // namespace protedit
