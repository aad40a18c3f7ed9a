// SPDX-License-Identifier: MIT
// The table of system calls on the board's files, and the file layer's settings.
#include "shared/sysops.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace shfile {

uint16_t Tries = 150;

int LockWaitMs = 2000;
int IniWaitMs = 2000;
int IniStillMs = 1500;
bool SharedMount = false;

int WaitFromEnv(const char* name, int ms) {
  const char* env = std::getenv(name);
  if (!env) return ms;
  char* end = nullptr;
  const double seconds = std::strtod(env, &end);
  if (end != env && *end == '\0' && seconds >= 0 && seconds <= 3600) return static_cast<int>(seconds * 1000);
  return ms;
}

SysRestore::~SysRestore() {
  Sys = sys;
  Tries = tries;
  LockWaitMs = lockWaitMs;
  IniWaitMs = iniWaitMs;
  IniStillMs = iniStillMs;
  SharedMount = sharedMount;
}

namespace {
int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int RealLock(int fd, int cmd, struct flock* fl) { return ::fcntl(fd, cmd, fl); }
ssize_t RealCopy(int in, off_t* inOffset, int out, off_t* outOffset, size_t n, unsigned flags) {
  return ::copy_file_range(in, inOffset, out, outOffset, n, flags);
}
int RealStatx(int dirfd, const char* path, int flags, unsigned mask, struct statx* st) {
  return ::statx(dirfd, path, flags, mask, st);
}
int RealFadvise(int fd, off_t offset, off_t len, int advice) { return ::posix_fadvise(fd, offset, len, advice); }
}  // namespace

SysOps Sys = {RealOpen, ::read,   ::write, ::lseek,  ::ftruncate, ::fsync,  ::close,  ::rename,
              ::fchmod, ::fchown, ::fstat, RealLock, ::flock,     ::pread, ::pwrite, RealCopy, ::unlink,
              ::renameat2, ::linkat, RealStatx, RealFadvise, ::stat,  ::lstat, ::readlink};

}  // namespace shfile
