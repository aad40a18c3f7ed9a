// SPDX-License-Identifier: MIT
// Shared-mode record files.
#include "shared/shfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shared/fdio.h"
#include "shared/filecode.h"
#include "shared/filestate.h"
#include "shared/paths.h"
#include "shared/sysops.h"

namespace shfile {

uint16_t RyFileError = 0;
int LastErrno = 0;

std::string LastErrorText() {
  if (LastErrno != 0) return std::strerror(LastErrno);
  return CodeText(static_cast<int16_t>(RyFileError));
}

namespace {

// The retry rule: only "access denied" is tried again, up to Tries attempts
// in all, with no pause. Sets RyFileError and returns it.
template <typename Op>
int16_t Retry(Op op) {
  int16_t code = kAccessDenied;
  int err = EACCES;
  for (uint16_t left = Tries; left > 0 && code == kAccessDenied; --left) {
    err = 0;
    code = op(err);
  }
  RyFileError = static_cast<uint16_t>(code);
  LastErrno = code == kOk ? 0 : err;
  return code;
}

void CloseFd(TFile& f) {
  if (f.fd >= 0) Sys.close(f.fd);
  f.fd = -1;
}

// Opens a data file without waiting (a FIFO or a device could block the
// open or a later read) and keeps it only when it is a regular file; then
// the file is switched back to blocking I/O. -1 with the code in code.
int OpenRegular(const std::string& name, int flags, int16_t& code, int& err) {
  int fd = Sys.open(name.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) {
    err = errno;
    // A directory, and a socket or a device without its driver (ENXIO):
    // only such names give these, never a regular file.
    code = err == EISDIR || err == ENXIO ? kNotRegular : ErrnoToCode(err);
    if (code == kNotRegular) err = 0;
    return -1;
  }
  struct stat st;
  bool known = Sys.fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    err = known ? 0 : errno;
    code = known ? kNotRegular : ErrnoToCode(err);
    Sys.close(fd);
    return -1;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  code = kOk;
  err = 0;
  return fd;
}

}  // namespace

bool ShOpenFile(TFile& f, const std::string& name) {
  f.name = name;
  f.mode = 66;
  return ShReset(f, 1);
}

bool ShReset(TFile& f, uint16_t recSize) {
  int16_t code = Retry([&](int& err) -> int16_t {
    CloseFd(f);
    if (recSize == 0) return kNotFound;
    if (f.name.size() > kMaxName) {
      err = ENAMETOOLONG;  // a cut name would be another file
      return kPathNotFound;
    }
    int access = (f.mode & 3) == 0 ? O_RDONLY : (f.mode & 3) == 1 ? O_WRONLY : O_RDWR;
    int16_t code = kOk;
    int fd = OpenRegular(f.name, access, code, err);
    bool readOnly = access == O_RDONLY;
    if (fd < 0 && err == EROFS && access != O_RDONLY) {
      // A file on a read-only file system is opened for reading; its writes fail.
      fd = OpenRegular(f.name, O_RDONLY, code, err);
      readOnly = true;
    }
    if (fd < 0) return code;
    f.fd = fd;
    f.recSize = recSize;
    f.readOnly = readOnly;
    return kOk;
  });
  return code == kOk;
}

bool ShOpenOrCreate(TFile& f, const std::string& name) {
  if (ShOpenFile(f, name) || RyFileError != kNotFound) return RyFileError == kOk;
  // O_EXCL: a file that appeared since the open failed is never truncated.
  int fd = Sys.open(f.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno != EEXIST) {
    LastErrno = errno;
    RyFileError = static_cast<uint16_t>(ErrnoToCode(errno));
    return false;
  }
  if (fd >= 0) Sys.close(fd);
  return ShOpenFile(f, name);
}

bool ShOpenReadOnly(TFile& f, const std::string& name) {
  f.name = name;
  f.mode = 64;  // read only, deny none
  bool ok = ShReset(f, 1);
  f.mode = 66;
  return ok;
}

namespace {

// Reads up to n bytes at byte position pos (-1: at the file position),
// fewer only at the end of the file; EINTR is retried. A result code.
int16_t ReadFully(int fd, void* buf, size_t n, int64_t pos, size_t& got, int& err) {
  got = 0;
  while (got < n) {
    uint8_t* to = static_cast<uint8_t*>(buf) + got;
    ssize_t r = pos < 0 ? Sys.read(fd, to, n - got) : Sys.pread(fd, to, n - got, static_cast<off_t>(pos + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      err = errno;
      return ErrnoToCode(err);
    }
    if (r == 0) break;  // end of file: a short read is no error
    got += static_cast<size_t>(r);
  }
  return kOk;
}

// The checks of a record write, then WriteAll in one attempt.
bool WriteChecked(TFile& f, const void* buf, size_t n, int64_t pos) {
  if (f.fd < 0 || f.readOnly) {
    RyFileError = kWriteError;
    LastErrno = f.fd < 0 ? EBADF : EROFS;
    return false;
  }
  if (Tries == 0) {
    RyFileError = kAccessDenied;
    LastErrno = EACCES;
    return false;
  }
  // One attempt: a write the system refused is not tried again.
  int err = 0;
  int16_t code = WriteAll(f.fd, buf, n, &err, pos);
  RyFileError = static_cast<uint16_t>(code);
  LastErrno = err;
  return code == kOk;
}

}  // namespace

bool ShRead(TFile& f, void* buf, uint16_t count, uint16_t& recordsRead) {
  recordsRead = 0;
  if (f.fd < 0) {
    RyFileError = kNotOpen;
    LastErrno = 0;
    return false;
  }
  int16_t code = Retry([&](int& err) -> int16_t {
    size_t got = 0;
    int16_t c = ReadFully(f.fd, buf, static_cast<size_t>(count) * f.recSize, -1, got, err);
    recordsRead = static_cast<uint16_t>(got / f.recSize);
    return c;
  });
  return code == kOk;
}

bool ShReadAt(TFile& f, int64_t pos, void* buf, size_t n, size_t& got) {
  got = 0;
  if (f.fd < 0) {
    RyFileError = kNotOpen;
    LastErrno = 0;
    return false;
  }
  return Retry([&](int& err) { return ReadFully(f.fd, buf, n, pos, got, err); }) == kOk;
}


bool ShWrite(TFile& f, const void* buf, uint16_t count) {
  return WriteChecked(f, buf, static_cast<size_t>(count) * f.recSize, -1);
}

bool ShWriteAt(TFile& f, int64_t pos, const void* buf, size_t n) { return WriteChecked(f, buf, n, pos); }

bool ShSeekFile(TFile& f, int32_t position) {
  if (f.fd < 0 || position < 0) return false;
  off_t to = static_cast<off_t>(position) * f.recSize;
  return Sys.lseek(f.fd, to, SEEK_SET) == to;
}

void ShCloseFile(TFile& f) { CloseFd(f); }

int64_t FileLength(const TFile& f) {
  if (f.fd < 0) return -1;
  struct stat st;
  if (Sys.fstat(f.fd, &st) != 0) return -1;
  return st.st_size;
}

int64_t SeekEnd(TFile& f) {
  if (f.fd < 0) return -1;
  return Sys.lseek(f.fd, 0, SEEK_END);
}

int64_t FilePos(const TFile& f) {
  if (f.fd < 0) return -1;
  return Sys.lseek(f.fd, 0, SEEK_CUR);
}

int16_t TruncateHere(TFile& f, int* errOut) {
  if (errOut) *errOut = 0;
  if (f.fd < 0) return kNotOpen;
  if (f.readOnly) return kAccessDenied;
  off_t at = Sys.lseek(f.fd, 0, SEEK_CUR);
  if (at < 0 || Sys.ftruncate(f.fd, at) != 0) {
    if (errOut) *errOut = errno;
    return ErrnoToCode(errno);
  }
  return kOk;
}

int64_t FreshLength(const TFile& f) {
  FileState s;
  return f.fd >= 0 && FreshStateOf(f.fd, s) ? s.size : -1;
}

}  // namespace shfile
