// SPDX-License-Identifier: MIT
// Writing a text file so that a failure never leaves a cut or half-written
// one: the new text goes into a temporary file beside the target, reaches
// the disk, and then replaces the target in one rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shared/shfile.h"
#include "vantrel-dat/vdat.h"

namespace vdat {

namespace {

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Failed(std::string& why, const std::string& path, int err) {
  why = Printable(path) + ": " + std::strerror(err);
  return false;
}

}  // namespace

std::string LinkTarget(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = readlink(at.c_str(), buf.data(), buf.size());
    if (n < 0 || static_cast<size_t>(n) >= buf.size()) return at;
    std::string to(buf.data(), static_cast<size_t>(n));
    at = to[0] == '/' ? to : DirOf(at) + "/" + to;
  }
  return at;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool WriteTextFile(const std::string& path, const std::string& text, std::string& why) {
  const std::string target = LinkTarget(path);
  struct stat old {};
  const bool exists = stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    // A device, FIFO or terminal (/dev/stdout) cannot be replaced: it is
    // written as it is, as any program writes it.
    int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return Failed(why, path, errno);
    int err = 0;
    bool ok = shfile::WriteAll(fd, text.data(), text.size(), &err) == shfile::kOk;
    if (close(fd) != 0 && ok) ok = false, err = errno;
    return ok || Failed(why, path, err);
  }

  std::string temp = DirOf(target) + "/." + BaseOf(target) + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return Failed(why, path, errno);
  int err = 0;
  bool ok = shfile::WriteAll(fd, text.data(), text.size(), &err) == shfile::kOk;
  // The new file gets the old one's permission bits (and owner where
  // allowed), or those a new file gets from the umask.
  mode_t mode = old.st_mode & 07777;
  if (exists) (void)shfile::Sys.fchown(fd, old.st_uid, old.st_gid);  // not allowed for other users: ours
  if (!exists) {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (ok && shfile::Sys.fchmod(fd, mode) != 0) ok = false, err = errno;
  if (ok && shfile::Sys.fsync(fd) != 0) ok = false, err = errno;
  if (shfile::Sys.close(fd) != 0 && ok) ok = false, err = errno;
  if (ok && shfile::Sys.rename(temp.c_str(), target.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    unlink(temp.c_str());
    return Failed(why, path, err);
  }
  int dir = open(DirOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)fsync(dir);  // some file systems refuse a directory fsync; the rename is done all the same
    close(dir);
  }
  return true;
}

}  // namespace vdat
