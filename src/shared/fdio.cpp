// SPDX-License-Identifier: MIT
// The one write loop, and the flush of an open file.
#include "shared/fdio.h"

#include <cerrno>

#include "shared/filecode.h"
#include "shared/sysops.h"

namespace shfile {

int16_t WriteAll(int fd, const void* buf, size_t n, int* errOut, int64_t pos) {
  const auto* p = static_cast<const uint8_t*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t w = pos < 0 ? Sys.write(fd, p + done, n - done)
                        : Sys.pwrite(fd, p + done, n - done, static_cast<off_t>(pos + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write that returns 0 is taken as a full disk, never retried in a loop.
      int err = w < 0 ? errno : ENOSPC;
      if (errOut) *errOut = err;
      return kWriteError;
    }
    done += static_cast<size_t>(w);
  }
  if (errOut) *errOut = 0;
  return kOk;
}

int16_t SyncFile(int fd, int* errOut) {
  int r;
  do r = Sys.fsync(fd);
  while (r != 0 && errno == EINTR);
  int err = r == 0 ? 0 : errno;
  if (errOut) *errOut = err;
  return r == 0 ? kOk : kWriteError;
}

}  // namespace shfile
