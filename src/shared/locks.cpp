// SPDX-License-Identifier: MIT
// Advisory locks on the whole file, and how long a lock is waited for.
#include "shared/locks.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "console/console.h"
#include "console/message.h"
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
  if (const char* env = std::getenv("VANTREL_LOCK_WAIT")) {
    char* end = nullptr;
    double seconds = std::strtod(env, &end);
    if (end != env && *end == '\0' && seconds >= 0 && seconds <= 3600) return static_cast<int>(seconds * 1000);
  }
  return LockWaitMs + static_cast<int>(std::clamp<int64_t>(size, 0, int64_t{1} << 32) / 2048);
}

int16_t LockFile(int fd, LockKind kind, int* errOut, std::string_view waiting) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto until = start;
  bool waited = false;
  short type = kind == LockKind::Write ? F_WRLCK : F_RDLCK;
  int err = 0;
  int16_t code = kOk;
  while (LockRequest(fd, type, err) != 0) {
    if (err != EAGAIN && err != EACCES) {
      code = ErrnoToCode(err);
      break;
    }
    // Another program holds the file: wait as long as its command may take
    // on a file of this size (asked once, when the first wait begins).
    if (!waited) {
      struct stat st {};
      until = start + std::chrono::milliseconds(LockWaitFor(Sys.fstat(fd, &st) == 0 ? st.st_size : 0));
      waited = true;
    }
    if (Clock::now() >= until) {
      code = kBusy;
      break;
    }
    // The operator is told at once why nothing happens; the caller draws
    // over the line afterwards.
    if (!waiting.empty()) console::WriteMessage(console::WhereY(), waiting);
    waiting = {};
    console::Present();  // what the program has drawn shows while it waits
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (errOut) *errOut = err;
  return code;
}

bool LockOrSay(int fd, LockKind kind, const std::string& what, const std::string& busyText, std::string& why,
               std::string_view waiting) {
  int err = 0;
  int16_t code = LockFile(fd, kind, &err, waiting);
  if (code == kOk) return true;
  if (code == kBusy)
    why = busyText;
  else
    why = "cannot lock " + what + ": " + (err ? std::string(std::strerror(err)) : CodeText(code));
  return false;
}

int16_t UnlockFile(int fd, int* errOut) {
  int err = 0;
  LockRequest(fd, F_UNLCK, err);
  if (errOut) *errOut = err;
  return ErrnoToCode(err);
}

}  // namespace shfile
