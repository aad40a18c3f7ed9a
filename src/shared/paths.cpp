// SPDX-License-Identifier: MIT
// The path helpers: a path's parts, links followed, a directory's flush.
#include "shared/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shared/sysops.h"

namespace shfile {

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
