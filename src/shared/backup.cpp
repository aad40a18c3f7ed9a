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
#include <cstdlib>
#include <cstring>

#include "shared/shfile.h"

namespace backup {

namespace {

constexpr int kDefaultKeep = 5;
// Backup numbers have at most this many digits, so that one above the
// highest always fits an int.
constexpr size_t kMaxDigits = 9;

// A whole decimal number from 0 up, or -1.
int Number(std::string_view text) {
  if (text.empty() || text.size() > kMaxDigits) return -1;
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc() && end == text.data() + text.size() && n >= 0 ? n : -1;
}

bool Failed(const std::string& path, int err, std::string& why) {
  why = "cannot back up " + shfile::BaseOf(path) + ": " + std::strerror(err);
  return false;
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

// Removes all but the newest keep backups of path. A backup that cannot be
// removed stays; the new one is made all the same.
void Prune(const std::string& path, int keep) {
  std::vector<int> have = Numbers(path);
  for (size_t i = 0; i + static_cast<size_t>(keep) < have.size(); ++i) shfile::Sys.unlink(NameOf(path, have[i]).c_str());
}

}  // namespace

int Keep() {
  const char* value = std::getenv("VANTREL_BACKUPS");
  int n = value ? Number(value) : -1;
  return n >= 0 ? n : kDefaultKeep;
}

std::string NameOf(const std::string& path, int n) { return path + ".~" + std::to_string(n) + "~"; }

std::vector<int> Numbers(const std::string& path) {
  const std::string prefix = shfile::BaseOf(path) + ".~";
  std::vector<int> found;
  DIR* d = opendir(shfile::DirOf(path).c_str());
  if (!d) return found;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() <= prefix.size() + 1 || name.substr(0, prefix.size()) != prefix || name.back() != '~') continue;
    int n = Number(name.substr(prefix.size(), name.size() - prefix.size() - 1));
    if (n > 0) found.push_back(n);
  }
  closedir(d);
  std::sort(found.begin(), found.end());
  return found;
}

bool Make(int fd, const std::string& path, std::string& why) {
  const int keep = Keep();
  if (keep == 0) return true;
  struct stat st;
  if (shfile::Sys.fstat(fd, &st) != 0) return Failed(path, errno, why);
  std::vector<int> have = Numbers(path);
  int n = have.empty() ? 1 : have.back() + 1;
  // O_EXCL and O_NOFOLLOW: an existing file or a planted link at the name
  // is never written; a name taken meanwhile (a program that does not lock)
  // moves the backup to the next number.
  std::string name;
  int out = -1;
  for (int tries = 0; tries < 100 && out < 0; ++tries, ++n) {
    name = NameOf(path, n);
    out = shfile::Sys.open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) return Failed(path, errno, why);
  int err = CopyAll(fd, out);
  if (err == 0 && shfile::Sys.fchmod(out, st.st_mode & 0777) != 0) err = errno;
  // On the disk before the command changes the file.
  if (err == 0) shfile::SyncFile(out, &err);
  if (shfile::Sys.close(out) != 0 && err == 0) err = errno;
  if (err != 0) {
    shfile::Sys.unlink(name.c_str());
    return Failed(path, err, why);
  }
  // The new name too, so that a crash after the change cannot leave the
  // changed file without the copy of what was there before.
  shfile::SyncDirOf(name);
  Prune(path, keep);
  return true;
}

}  // namespace backup
