// SPDX-License-Identifier: MIT
// Numbered backups of the board's data files, made through the file layer's
// system-call table like every other write.
#include "shared/backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shared/fdio.h"
#include "shared/filecode.h"
#include "shared/paths.h"
#include "shared/shfile.h"
#include "shared/sysops.h"

namespace backup {

namespace {

constexpr int kDefaultKeep = 5;
// Backup numbers have at most this many digits, so that one above the
// highest always fits an int64_t; a longer one is listed as skipped.
constexpr size_t kMaxDigits = 18;

// The first backup this run made of a file, kept until the run ends.
struct First {
  std::string path;
  int64_t n;
  ino_t ino;
};
std::vector<First> gFirsts;
bool gGoOnWithout = false;

// The number of a backup name's middle part: digits with no leading zero;
// 0 for more than kMaxDigits of them; -1 for no number.
int64_t Number(std::string_view text) {
  if (text.empty() || text[0] == '0') return -1;
  for (char c : text)
    if (c < '0' || c > '9') return -1;
  if (text.size() > kMaxDigits) return 0;
  int64_t n = 0;
  for (char c : text) n = n * 10 + (c - '0');
  return n;
}

bool Failed(const std::string& path, int e, std::string& why, int* err) {
  why = "cannot back up " + shfile::BaseOf(path) + ": " + std::strerror(e);
  if (err) *err = e;
  return false;
}

// Who may own a backup of path: the file's owner, or its directory's when
// the file is missing.
uid_t OwnerOf(const std::string& path) {
  struct stat st {};
  if (shfile::Sys.stat(path.c_str(), &st) == 0 || shfile::Sys.stat(shfile::DirOf(path).c_str(), &st) == 0)
    return st.st_uid;
  return geteuid();
}

// Why an entry in the state st is no backup of path (owned by `owner`);
// empty when it is one.
std::string Refusal(const struct stat& st, const std::string& path, uid_t owner) {
  if (S_ISLNK(st.st_mode)) return "a symbolic link, never followed";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid == owner) return "";
  if (st.st_uid == 0) return st.st_nlink == 1 ? "" : "a second name of a file of root's";
  return "owned by user " + std::to_string(st.st_uid) + ", not by the owner of " + shfile::BaseOf(path);
}

// Whether a create or link of name that failed with e found the name
// taken. A network file system may say EPERM for a create that lost a race
// with another one: the name then exists.
bool Taken(int e, const std::string& name) {
  struct stat st {};
  return e == EEXIST || (e == EPERM && shfile::Sys.lstat(name.c_str(), &st) == 0);
}

// Copies the whole file at in to out from their starts; 0 or the errno.
// copy_file_range lets the kernel share the blocks where the file system
// can (a reflink); where it cannot copy between the two files at all, the
// rest goes by reads and writes.
int CopyAll(int in, int out) {
  off_t from = 0, to = 0;
  for (;;) {
    ssize_t r = shfile::Sys.copy_file_range(in, &from, out, &to, size_t{1} << 30, 0);
    if (r > 0) continue;
    if (r == 0) return 0;  // the end of the file
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return errno;
    break;
  }
  shfile::TFile src;  // a view of the caller's descriptor, never closed here
  src.fd = in;
  static uint8_t buf[65536];
  for (;;) {
    size_t got = 0;
    if (!shfile::ShReadAt(src, from, buf, sizeof buf, got)) return shfile::LastErrno ? shfile::LastErrno : EIO;
    if (got == 0) return 0;
    int err = 0;
    if (shfile::WriteAll(out, buf, got, &err, to) != shfile::kOk) return err;
    from += static_cast<off_t>(got);
    to += static_cast<off_t>(got);
  }
}

bool IsRunsFirst(const std::string& path, const Entry& e) {
  for (const First& f : gFirsts)
    if (f.path == path && f.n == e.n && f.ino == e.ino) return true;
  return false;
}

// Removes the oldest backups of path until keep remain, the run's first
// one aside when the limit is more than one. A backup that cannot be
// removed stays.
void Prune(const std::string& path, size_t keep) {
  std::vector<Entry> have;
  for (Entry& e : List(path))
    if (e.skipped.empty()) have.push_back(std::move(e));
  size_t excess = have.size() > keep ? have.size() - keep : 0;
  const bool spareFirst = Keep() > 1;
  for (const Entry& e : have) {
    if (excess == 0) break;
    if (spareFirst && IsRunsFirst(path, e)) continue;
    shfile::Sys.unlink(e.name.c_str());
    --excess;
  }
}

// Gives the flushed copy open at out its number from n up: the first name
// not taken. A copy with no name (unnamed is empty) is linked through
// /proc; a named one is linked and its temporary name removed, or, where
// the file system has no hard links, renamed without replacing, or (where
// it cannot promise that either, as FUSE) renamed once the name is seen
// free: under the file's write lock no program of ours takes it meanwhile.
// 0 with the name in name, or the errno.
int GiveNumber(int out, const std::string& path, const std::string& temporary, int64_t& n, std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(out);
  for (int tries = 0; tries < 100; ++tries, ++n) {
    name = NameOf(path, n);
    int e = (temporary.empty() ? shfile::Sys.linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW)
                               : shfile::Sys.linkat(AT_FDCWD, temporary.c_str(), AT_FDCWD, name.c_str(), 0)) == 0
                ? 0
                : errno;
    if (e != 0 && !temporary.empty() && !Taken(e, name) &&
        (e == EPERM || e == EOPNOTSUPP || e == ENOSYS || e == EMLINK)) {
      e = shfile::Sys.renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
      if (e == EINVAL || e == ENOSYS) {
        struct stat st {};
        if (shfile::Sys.lstat(name.c_str(), &st) == 0) e = EEXIST;
        else e = shfile::Sys.rename(temporary.c_str(), name.c_str()) == 0 ? 0 : errno;
      }
    }
    if (e == 0) return 0;
    if (!Taken(e, name)) return e;
  }
  return EEXIST;
}

}  // namespace

int Keep() {
  const char* value = std::getenv("VANTREL_BACKUPS");
  if (!value) return kDefaultKeep;
  const std::string_view text = value;
  int n = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() && n >= 0 ? n : kDefaultKeep;
}

std::string NameOf(const std::string& path, int64_t n) { return path + ".~" + std::to_string(n) + "~"; }

std::vector<Entry> List(const std::string& path) {
  const std::string prefix = shfile::BaseOf(path) + ".~";
  std::vector<Entry> found;
  DIR* d = opendir(shfile::DirOf(path).c_str());
  if (!d) return found;
  const uid_t owner = OwnerOf(path);
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() <= prefix.size() + 1 || name.substr(0, prefix.size()) != prefix || name.back() != '~') continue;
    const int64_t n = Number(name.substr(prefix.size(), name.size() - prefix.size() - 1));
    if (n < 0) continue;
    Entry entry;
    entry.n = n;
    entry.name = shfile::Beside(path, name);
    struct stat st {};
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    entry.ino = st.st_ino;
    entry.skipped = n == 0 ? "its number has more than 18 digits" : Refusal(st, path, owner);
    found.push_back(std::move(entry));
  }
  closedir(d);
  std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
    return a.n != b.n ? a.n < b.n : a.name < b.name;
  });
  return found;
}

std::vector<int64_t> Numbers(const std::string& path) {
  std::vector<int64_t> found;
  for (const Entry& e : List(path))
    if (e.skipped.empty()) found.push_back(e.n);
  return found;
}

int Open(const std::string& path, int64_t n, std::string& why) {
  const std::string name = NameOf(path, n);
  int fd = shfile::Sys.open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) {
    why = errno == ELOOP ? "a symbolic link, never followed" : std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (shfile::Sys.fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else {
    why = Refusal(st, path, OwnerOf(path));
    if (why.empty()) return fd;
  }
  shfile::Sys.close(fd);
  return -1;
}

namespace {

// Copies the file open at fd (in the state st) to a new backup of path
// numbered from n up: 0 with its name in name, or the errno, no backup
// name taken then. The copy is made under no backup name: an unnamed file
// where the file system makes one (nothing is left if the program is
// killed), else path.~new~, which only the holder of the file's write lock
// uses, so one found there is a killed run's and goes. O_EXCL and
// O_NOFOLLOW: a link planted there is never written through.
int Copy(int fd, const struct stat& st, const std::string& path, int64_t& n, std::string& name) {
  std::string temporary;
  const std::string leftover = path + ".~new~";
  int out = access("/proc/self/fd", F_OK) == 0
                ? shfile::Sys.open(shfile::DirOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)
                : (errno = EOPNOTSUPP, -1);
  if (out >= 0) {
    shfile::Sys.unlink(leftover.c_str());  // a killed run's, made where there was no unnamed file
  } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
    temporary = leftover;
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    out = shfile::Sys.open(temporary.c_str(), flags, 0600);
    if (out < 0 && Taken(errno, temporary)) {
      shfile::Sys.unlink(temporary.c_str());
      out = shfile::Sys.open(temporary.c_str(), flags, 0600);
    }
  }
  if (out < 0) return errno;
  int e = CopyAll(fd, out);
  // The data file's owner and group where the process may give them (root
  // backing up a board that belongs to its own user), else its group alone.
  if (e == 0 && (st.st_uid != geteuid() || st.st_gid != getegid()) && shfile::Sys.fchown(out, st.st_uid, st.st_gid) != 0)
    shfile::Sys.fchown(out, static_cast<uid_t>(-1), st.st_gid);
  if (e == 0 && shfile::Sys.fchmod(out, st.st_mode & 0777) != 0) e = errno;
  // On the disk before it has a backup's name.
  if (e == 0) shfile::SyncFile(out, &e);
  if (e == 0) e = GiveNumber(out, path, temporary, n, name);
  if (shfile::Sys.close(out) != 0 && e == 0) {
    e = errno;
    shfile::Sys.unlink(name.c_str());  // whole, but this backup failed
  }
  if (!temporary.empty()) shfile::Sys.unlink(temporary.c_str());  // gone already when renamed
  return e;
}

}  // namespace

bool Make(int fd, const std::string& path, std::string& why, int* err) {
  const int keep = Keep();
  if (keep == 0) return true;
  struct stat st;
  if (shfile::Sys.fstat(fd, &st) != 0) return gGoOnWithout || Failed(path, errno, why, err);
  if (st.st_size == 0) return true;  // a file created just now, or an empty one: nothing to restore
  int64_t n = 1;
  for (const Entry& e : List(path)) n = std::max(n, e.n + 1);
  std::string name;
  int e = Copy(fd, st, path, n, name);
  if ((e == ENOSPC || e == EDQUOT) && Numbers(path).size() >= static_cast<size_t>(keep)) {
    // No room: the backups that the new one would make too many go first,
    // so that a disk with room for the file and its copies still takes it.
    Prune(path, static_cast<size_t>(keep - 1));
    e = Copy(fd, st, path, n, name);
  }
  if (e != 0) return gGoOnWithout || Failed(path, e, why, err);
  // The new name too, so that a crash after the change cannot leave the
  // changed file without the copy of what was there before.
  shfile::SyncDirOf(name);
  // Only the run's first backup of the file is kept in mind: its inode is
  // looked up then, not for every later one.
  struct stat made {};
  if (std::none_of(gFirsts.begin(), gFirsts.end(), [&](const First& f) { return f.path == path; }) &&
      shfile::Sys.lstat(name.c_str(), &made) == 0)
    gFirsts.push_back({path, n, made.st_ino});
  Prune(path, static_cast<size_t>(keep));
  return true;
}

std::string Question(const std::string& path, int err) {
  return "cannot back up " + shfile::BaseOf(path) + " (" + std::strerror(err) + "): change it without a backup? (y/N)";
}

std::string Refused(const std::string& why) {
  return why + "; nothing changed (VANTREL_BACKUPS=0 changes without backups)";
}

void GoOnWithout() { gGoOnWithout = true; }

void NewRun() {
  gFirsts.clear();
  gGoOnWithout = false;
}

}  // namespace backup
