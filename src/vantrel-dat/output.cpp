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

#include "shared/shfile.h"
#include "vantrel-dat/output.h"
#include "vantrel-dat/text.h"

namespace vdat {

namespace {

bool Failed(std::string& why, const std::string& path, int err) {
  why = Printable(path) + ": " + std::strerror(err);
  return false;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool WriteTextFile(const std::string& path, const std::string& text, std::string& why) {
  const std::string target = shfile::LinkTarget(path);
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

  std::string temp = shfile::Beside(target, std::string(".").append(shfile::BaseOf(target)).append(".XXXXXX"));
  int fd = mkstemp(temp.data());
  if (fd < 0) return Failed(why, path, errno);
  int err = 0;
  bool ok = shfile::WriteAll(fd, text.data(), text.size(), &err) == shfile::kOk;
  // The new file gets the old one's permission bits (and owner where
  // allowed), or those a new file gets from the umask.
  const mode_t mode = exists ? old.st_mode & 07777 : shfile::NewFileMode();
  if (exists) (void)shfile::Sys.fchown(fd, old.st_uid, old.st_gid);  // not allowed for other users: ours
  if (ok && shfile::Sys.fchmod(fd, mode) != 0) ok = false, err = errno;
  if (ok && shfile::Sys.fsync(fd) != 0) ok = false, err = errno;
  if (shfile::Sys.close(fd) != 0 && ok) ok = false, err = errno;
  if (ok && shfile::Sys.rename(temp.c_str(), target.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    unlink(temp.c_str());
    return Failed(why, path, err);
  }
  shfile::SyncDirOf(target);
  return true;
}

}  // namespace vdat
