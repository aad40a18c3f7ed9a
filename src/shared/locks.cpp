// SPDX-License-Identifier: MIT
// Advisory locks on the whole file, and how long a lock is waited for.
#include "shared/locks.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "shared/filecode.h"
#include "shared/sysops.h"

namespace shfile {

namespace {

// One fcntl lock request on the whole file, repeated after EINTR.
int LockRequest(int fd, short type, int& err) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;  // l_start 0, l_len 0: the whole file, however long
  int r;
  do r = Sys.lock(fd, F_OFD_SETLK, &fl);
  while (r != 0 && errno == EINTR);
  err = r == 0 ? 0 : errno;
  return r;
}

}  // namespace

int LockWaitFor(int64_t size) {
  if (const int fromEnv = WaitFromEnv("VANTREL_LOCK_WAIT", -1); fromEnv >= 0) return fromEnv;
  return LockWaitMs + static_cast<int>(std::clamp<int64_t>(size, 0, int64_t{1} << 32) / 2048);
}

bool LockStep(int fd, LockKind kind, LockWait& w) {
  if (LockRequest(fd, kind == LockKind::Write ? F_WRLCK : F_RDLCK, w.err) == 0) {
    w.code = kOk;
    return false;
  }
  if (w.err != EAGAIN && w.err != EACCES) {
    w.code = ErrnoToCode(w.err);
    return false;
  }
  // Another program holds the file: wait as long as its command may take
  // on a file of this size (asked once, when the first wait begins).
  if (!w.waited) {
    struct stat st {};
    w.until = w.start + std::chrono::milliseconds(LockWaitFor(Sys.fstat(fd, &st) == 0 ? st.st_size : 0));
    w.waited = true;
  }
  if (std::chrono::steady_clock::now() >= w.until) {
    w.code = kBusy;
    return false;
  }
  return true;
}

void LockPause() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

int16_t LockFile(int fd, LockKind kind, int* errOut) {
  LockWait w;
  while (LockStep(fd, kind, w)) LockPause();
  if (errOut) *errOut = w.err;
  return w.code;
}

int16_t UnlockFile(int fd, int* errOut) {
  int err = 0;
  LockRequest(fd, F_UNLCK, err);
  if (errOut) *errOut = err;
  return ErrnoToCode(err);
}

}  // namespace shfile
