// SPDX-License-Identifier: MIT
// The fault injector: wrappers for every entry of shfile::Sys that decide,
// call by call, whether the real call runs or the armed fault happens.
#include "support/faults.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "console/console.h"
#include "shared/shfile.h"

namespace faults {

namespace {

shfile::SysOps gReal;  // the table in force when Arm was called
bool gArmed = false;
Fault gFault{};
int gNth = 0;
long gKeysLeft = kAlways;
int gCounted = 0;
int gInjected = 0;

enum class Fate { Pass, Fail, Short, Interrupt, Limit, Torn };

bool InWindow() { return gKeysLeft < 0 || console::KeysLeft() == static_cast<size_t>(gKeysLeft); }

// The fate of one call of kind c.
Fate Next(Call c) {
  if (!gArmed || c != gFault.call || !InWindow()) return Fate::Pass;
  ++gCounted;
  if (gCounted < gNth) return Fate::Pass;
  bool first = gCounted == gNth;
  bool lasting = gFault.kind == Kind::Fail || gFault.kind == Kind::Limit;
  bool second = gFault.kind == Kind::Torn && gCounted == gNth + 1;
  if (!first && !lasting && !second) return Fate::Pass;
  ++gInjected;
  if (!first) return Fate::Fail;
  switch (gFault.kind) {
    case Kind::Fail: case Kind::Once: return Fate::Fail;
    case Kind::Short: return Fate::Short;
    case Kind::Torn: return c == Call::Write ? Fate::Torn : Fate::Short;
    case Kind::Interrupt: return Fate::Interrupt;
    case Kind::Limit: return Fate::Limit;
  }
  return Fate::Fail;
}

// -1 with errno set to the armed error, or to EINTR.
int Refuse(Fate fate) {
  errno = fate == Fate::Interrupt ? EINTR : gFault.err;
  return -1;
}

size_t Half(size_t n) { return n > 1 ? n / 2 : n; }

// The bytes of a write of n at fd's position that a file which may not
// grow takes: those inside the file and half of the rest; 0 when the write
// lies inside the file (it is refused then) or nothing fits.
size_t LimitPart(int fd, size_t n, off_t at) {
  struct stat st;
  if (at < 0 || fstat(fd, &st) != 0) return 0;
  off_t size = st.st_size;
  if (at + static_cast<off_t>(n) <= size) return 0;
  size_t inside = at < size ? static_cast<size_t>(size - at) : 0;
  return inside + (n - inside) / 2;
}

// The bytes of a write of n at byte at that a torn write moves: those up to
// the last page boundary inside it, the nearest one to its middle when it
// crosses several; 0 for a write within one page. The kernel copies a
// buffered write a page at a time and stops between pages, never inside one.
size_t TornPart(size_t n, off_t at) {
  constexpr off_t kPage = 4096;
  if (at < 0 || n == 0) return 0;
  const off_t first = (at / kPage + 1) * kPage, last = (at + static_cast<off_t>(n) - 1) / kPage * kPage;
  if (first > last) return 0;
  const off_t middle = at + static_cast<off_t>(n / 2);
  const off_t cut = std::clamp((middle + kPage / 2) / kPage * kPage, first, last);
  return static_cast<size_t>(cut - at);
}

int Open(const char* path, int flags, mode_t mode) {
  Fate f = Next(Call::Open);
  return f == Fate::Pass || f == Fate::Short ? gReal.open(path, flags, mode) : Refuse(f);
}

ssize_t Read(int fd, void* buf, size_t n) {
  switch (Fate f = Next(Call::Read)) {
    case Fate::Pass: return gReal.read(fd, buf, n);
    case Fate::Short: return gReal.read(fd, buf, Half(n));
    default: return Refuse(f);
  }
}

ssize_t Write(int fd, const void* buf, size_t n) {
  switch (Fate f = Next(Call::Write)) {
    case Fate::Pass: return gReal.write(fd, buf, n);
    case Fate::Short: return gReal.write(fd, buf, Half(n));
    case Fate::Limit: {
      size_t part = LimitPart(fd, n, ::lseek(fd, 0, SEEK_CUR));
      return part > 0 ? gReal.write(fd, buf, part) : Refuse(Fate::Fail);
    }
    case Fate::Torn: {
      size_t part = TornPart(n, ::lseek(fd, 0, SEEK_CUR));
      return part > 0 ? gReal.write(fd, buf, part) : Refuse(Fate::Fail);
    }
    default: return Refuse(f);
  }
}

// Reads and writes at a position count, and fail, as reads and writes.
ssize_t Pread(int fd, void* buf, size_t n, off_t at) {
  switch (Fate f = Next(Call::Read)) {
    case Fate::Pass: return gReal.pread(fd, buf, n, at);
    case Fate::Short: return gReal.pread(fd, buf, Half(n), at);
    default: return Refuse(f);
  }
}

ssize_t Pwrite(int fd, const void* buf, size_t n, off_t at) {
  switch (Fate f = Next(Call::Write)) {
    case Fate::Pass: return gReal.pwrite(fd, buf, n, at);
    case Fate::Short: return gReal.pwrite(fd, buf, Half(n), at);
    case Fate::Limit: {
      size_t part = LimitPart(fd, n, at);
      return part > 0 ? gReal.pwrite(fd, buf, part, at) : Refuse(Fate::Fail);
    }
    case Fate::Torn: {
      size_t part = TornPart(n, at);
      return part > 0 ? gReal.pwrite(fd, buf, part, at) : Refuse(Fate::Fail);
    }
    default: return Refuse(f);
  }
}

// The copy of a backup is a write to it: it counts and fails as one.
ssize_t CopyRange(int in, off_t* inOffset, int out, off_t* outOffset, size_t n, unsigned flags) {
  switch (Fate f = Next(Call::Write)) {
    case Fate::Pass: return gReal.copy_file_range(in, inOffset, out, outOffset, n, flags);
    case Fate::Short: return gReal.copy_file_range(in, inOffset, out, outOffset, Half(n), flags);
    case Fate::Limit: {
      size_t part = LimitPart(out, n, outOffset ? *outOffset : ::lseek(out, 0, SEEK_CUR));
      return part > 0 ? gReal.copy_file_range(in, inOffset, out, outOffset, part, flags) : Refuse(Fate::Fail);
    }
    default: return Refuse(f);
  }
}

int Ftruncate(int fd, off_t length) {
  Fate f = Next(Call::Ftruncate);
  return f == Fate::Pass || f == Fate::Short ? gReal.ftruncate(fd, length) : Refuse(f);
}

int Fsync(int fd) {
  Fate f = Next(Call::Fsync);
  return f == Fate::Pass || f == Fate::Short ? gReal.fsync(fd) : Refuse(f);
}

int Close(int fd) {
  // A close that reports an error has still released the descriptor.
  Fate f = Next(Call::Close);
  int r = gReal.close(fd);
  return f == Fate::Pass || f == Fate::Short ? r : Refuse(f);
}

int Rename(const char* from, const char* to) {
  Fate f = Next(Call::Rename);
  return f == Fate::Pass || f == Fate::Short ? gReal.rename(from, to) : Refuse(f);
}

// The INI rewrite's exchange and no-replace rename count as renames.
int Renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  if (gFault.noRenameFlags && flags != 0) {
    errno = EINVAL;
    return -1;
  }
  Fate f = Next(Call::Rename);
  return f == Fate::Pass || f == Fate::Short ? gReal.renameat2(fromDir, from, toDir, to, flags) : Refuse(f);
}

int Fchmod(int fd, mode_t mode) {
  Fate f = Next(Call::Fchmod);
  return f == Fate::Pass || f == Fate::Short ? gReal.fchmod(fd, mode) : Refuse(f);
}

int Fchown(int fd, uid_t uid, gid_t gid) {
  Fate f = Next(Call::Fchown);
  return f == Fate::Pass || f == Fate::Short ? gReal.fchown(fd, uid, gid) : Refuse(f);
}

int Fstat(int fd, struct stat* st) {
  Fate f = Next(Call::Fstat);
  return f == Fate::Pass || f == Fate::Short ? gReal.fstat(fd, st) : Refuse(f);
}

// A refused lock request (EAGAIN) is how another program's lock looks.
int Lock(int fd, int cmd, struct flock* fl) {
  Fate f = Next(Call::Lock);
  return f == Fate::Pass || f == Fate::Short ? gReal.lock(fd, cmd, fl) : Refuse(f);
}

// As for Lock: a refused request (EWOULDBLOCK) is another program's lock.
int Flock(int fd, int operation) {
  Fate f = Next(Call::Flock);
  return f == Fate::Pass || f == Fate::Short ? gReal.flock(fd, operation) : Refuse(f);
}

int Unlink(const char* path) {
  Fate f = Next(Call::Unlink);
  return f == Fate::Pass || f == Fate::Short ? gReal.unlink(path) : Refuse(f);
}

int Linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  Fate f = Next(Call::Link);
  return f == Fate::Pass || f == Fate::Short ? gReal.linkat(fromDir, from, toDir, to, flags) : Refuse(f);
}

// A name's status counts as one kind whether the name's last link is
// followed (stat) or not (lstat).
int Stat(const char* path, struct stat* st) {
  Fate f = Next(Call::Stat);
  return f == Fate::Pass || f == Fate::Short ? gReal.stat(path, st) : Refuse(f);
}

int Lstat(const char* path, struct stat* st) {
  Fate f = Next(Call::Stat);
  return f == Fate::Pass || f == Fate::Short ? gReal.lstat(path, st) : Refuse(f);
}

// A state asked of the file system itself is a look at the file too.
int Statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* st) {
  Fate f = Next(Call::Stat);
  return f == Fate::Pass || f == Fate::Short ? gReal.statx(dirfd, path, flags, mask, st) : Refuse(f);
}

ssize_t Readlink(const char* path, char* buf, size_t n) {
  Fate f = Next(Call::Readlink);
  return f == Fate::Pass || f == Fate::Short ? gReal.readlink(path, buf, n) : Refuse(f);
}

}  // namespace

void Arm(const Fault& f, int nth, long keysLeft) {
  if (!gArmed) gReal = shfile::Sys;
  gArmed = true;
  gFault = f;
  gNth = nth;
  gKeysLeft = keysLeft;
  gCounted = 0;
  gInjected = 0;
  shfile::Sys = {Open,  Read,   Write, gReal.lseek, Ftruncate, Fsync, Close,     Rename,
                 Fchmod, Fchown, Fstat, Lock,        Flock,     Pread, Pwrite, CopyRange, Unlink,
                 Renameat2, Linkat, Statx, gReal.fadvise, Stat, Lstat, Readlink};
}

void Clear() {
  if (gArmed) shfile::Sys = gReal;
  gArmed = false;
}

int Counted() { return gCounted; }
int Injected() { return gInjected; }

const char* Name(Call call) {
  switch (call) {
    case Call::Open: return "open";
    case Call::Read: return "read";
    case Call::Write: return "write";
    case Call::Ftruncate: return "ftruncate";
    case Call::Fsync: return "fsync";
    case Call::Close: return "close";
    case Call::Rename: return "rename";
    case Call::Fchmod: return "fchmod";
    case Call::Fchown: return "fchown";
    case Call::Fstat: return "fstat";
    case Call::Lock: return "lock";
    case Call::Flock: return "flock";
    case Call::Unlink: return "unlink";
    case Call::Link: return "link";
    case Call::Stat: return "stat";
    case Call::Readlink: return "readlink";
  }
  return "?";
}

}  // namespace faults
