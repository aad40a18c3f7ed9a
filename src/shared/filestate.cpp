// SPDX-License-Identifier: MIT
// A file's identity and state, asked of the open file or of a name.
#include "shared/filestate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "shared/fdio.h"
#include "shared/sysops.h"

namespace shfile {

namespace {
void Fill(const struct stat& st, FileState& s) {
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}
}  // namespace

bool StateOf(int fd, FileState& s, int* errOut) {
  struct stat st;
  bool ok = Sys.fstat(fd, &st) == 0;
  if (errOut) *errOut = ok ? 0 : errno;
  if (ok) Fill(st, s);
  return ok;
}

bool StateOfPath(const std::string& path, FileState& s, int* errOut) {
  struct stat st;
  bool ok = Sys.stat(path.c_str(), &st) == 0;
  if (errOut) *errOut = ok ? 0 : errno;
  if (ok) Fill(st, s);
  return ok;
}

namespace {
bool FreshStatx(int dirfd, const char* path, int flags, FileState& s, int* errOut) {
  struct statx st {};
  bool ok = Sys.statx(dirfd, path, flags | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &st) == 0;
  if (errOut) *errOut = ok ? 0 : errno;
  if (!ok) return false;
  s.dev = makedev(st.stx_dev_major, st.stx_dev_minor);
  s.ino = st.stx_ino;
  s.size = static_cast<int64_t>(st.stx_size);
  s.mtimeNs = static_cast<int64_t>(st.stx_mtime.tv_sec) * 1000000000 + st.stx_mtime.tv_nsec;
  return true;
}
}  // namespace

bool FreshStateOf(int fd, FileState& s, int* errOut) {
  if (SharedMount) {
    // A refused flush or advice still leaves the forced state below.
    (void)SyncFile(fd);
    // Nothing of this file is dirty after the flush: every cached page goes.
    (void)Sys.fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  }
  return FreshStatx(fd, "", AT_EMPTY_PATH, s, errOut);
}

bool FreshStateOfPath(const std::string& path, FileState& s, int* errOut) {
  return FreshStatx(AT_FDCWD, path.c_str(), 0, s, errOut);
}

bool NamesOpenFile(int fd, const std::string& path, FileState* openOut, int* errOut) {
  FileState open, named;
  int err = 0;
  const bool seen = FreshStateOf(fd, open, &err) && FreshStateOfPath(path, named, &err);
  if (errOut) *errOut = seen || err == ENOENT ? 0 : err;
  if (!seen) return false;
  if (openOut) *openOut = open;
  return Compare(open, named) == Change::Same;
}

Change Compare(const FileState& then, const FileState& now) {
  if (then.dev != now.dev || then.ino != now.ino) return Change::Replaced;
  if (then.size != now.size || then.mtimeNs != now.mtimeNs) return Change::Changed;
  return Change::Same;
}

}  // namespace shfile
