// SPDX-License-Identifier: MIT
// Shared-mode record files, the path helpers, and the one write loop.
#include "shared/shfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "console/console.h"
#include "console/message.h"

namespace shfile {

uint16_t Tries = 150;
uint16_t RyFileError = 0;
int LastErrno = 0;

int LockWaitMs = 2000;
int IniWaitMs = 2000;
int IniStillMs = 1500;
bool SharedMount = false;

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

int16_t ErrnoToCode(int err) {
  switch (err) {
    case 0: return kOk;
    case ENOENT: return kNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kPathNotFound;
    case EMFILE: case ENFILE: return kTooManyFiles;
    case EACCES: case EPERM: case EROFS: case EEXIST: case EISDIR: case ETXTBSY: return kAccessDenied;
    case EBADF: return kBadHandle;
    case EBUSY: return kBusy;
    case ENOMEM: case EFAULT: return kNoMemory;
    case EINVAL: return kInvalidArg;
    default: return kWriteError;  // EIO, EINTR, EAGAIN, ENOSPC, EPIPE, EFBIG, EDQUOT and the rest
  }
}

std::string CodeText(int16_t code) {
  switch (code) {
    case kOk: return "no error";
    case kNotFound: return "file not found";
    case kPathNotFound: return "path not found";
    case kTooManyFiles: return "too many open files";
    case kAccessDenied: return "access denied";
    case kBadHandle: return "invalid file handle";
    case kWriteError: return "write error";
    case kNotOpen: return "file not open";
    case kBusy: return "file busy";
    case kNoMemory: return "out of memory";
    case kInvalidArg: return "invalid argument";
    case kNotRegular: return "not a regular file";
    default: return "I/O error " + std::to_string(code);
  }
}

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

int16_t TruncateHere(TFile& f) {
  if (f.fd < 0) return kNotOpen;
  if (f.readOnly) return kAccessDenied;
  off_t at = Sys.lseek(f.fd, 0, SEEK_CUR);
  if (at < 0 || Sys.ftruncate(f.fd, at) != 0) {
    LastErrno = errno;
    return ErrnoToCode(errno);
  }
  return kOk;
}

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

int16_t SyncFile(int fd, int* errOut) {
  int r;
  do r = Sys.fsync(fd);
  while (r != 0 && errno == EINTR);
  int err = r == 0 ? 0 : errno;
  if (errOut) *errOut = err;
  return r == 0 ? kOk : kWriteError;
}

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

int64_t FreshLength(const TFile& f) {
  FileState s;
  return f.fd >= 0 && FreshStateOf(f.fd, s) ? s.size : -1;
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

std::string GetCurrentPath() {
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return "/";
  std::string dir = buf;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir.size() > 255 ? dir.substr(0, 255) : dir;
}

namespace {
bool IsFileEntry(const std::string& path) {
  struct stat st;
  return Sys.stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}
}  // namespace

bool FileExist(const std::string& path) {
  if (path.empty()) return false;
  std::string last = BaseOf(path);
  if (last.find_first_of("*?") == std::string::npos) return IsFileEntry(path);
  DIR* d = opendir(DirOf(path).c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (fnmatch(last.c_str(), e->d_name, 0) == 0 && IsFileEntry(Beside(path, e->d_name))) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

std::string DirOf(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string BaseOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string Beside(std::string_view path, std::string_view name) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string(name) : std::string(path.substr(0, slash + 1)) += name;
}

std::string LinkTarget(const std::string& path, int* err) {
  std::string at = path;
  int failed = ELOOP;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    failed = 0;
    if (Sys.lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) failed = errno;  // a missing file is a name to create
      break;
    }
    if (!S_ISLNK(st.st_mode)) break;
    std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = Sys.readlink(at.c_str(), to.data(), to.size());
    if (n <= 0 || static_cast<size_t>(n) >= to.size()) {
      failed = n < 0 ? errno : EIO;
      break;
    }
    to.resize(static_cast<size_t>(n));
    at = to[0] == '/' ? to : Beside(at, to);
    failed = ELOOP;
  }
  if (err) *err = failed;
  return at;
}

mode_t NewFileMode() {
  mode_t mask = umask(077);
  umask(mask);
  return 0666 & ~mask;
}

void SyncDirOf(const std::string& path) {
  int fd = Sys.open(DirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  (void)Sys.fsync(fd);  // some file systems refuse a directory fsync; the rename is done all the same
  Sys.close(fd);
}

}  // namespace shfile
