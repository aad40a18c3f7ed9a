// SPDX-License-Identifier: MIT
// INI profile files. Every call opens, reads and closes the file itself;
// nothing is cached. Lines are at most 255 bytes; CR LF reads like LF.
#include "shared/dosini.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2
#include <cstdlib>
#include <ctime>

#include "console/console.h"
#include "shared/fatal.h"
#include "shared/shfile.h"
#include "shared/strproc.h"

namespace dosini {

uint8_t SpinCount = 0;
const std::string kNotFound = "\xFF!\xFF";
const char* const kTempName = "DOSINI$$.$$$";

namespace {

using strproc::Upper;

// Reads an INI file line by line through the file layer. Once the file is
// open, a read error is fatal.
struct LineReader {
  int fd = -1;
  const char* discard = nullptr;  // removed before a fatal read error (a rewrite's temporary file)
  char buf[4096];
  size_t pos = 0, len = 0;
  bool eof = false;

  // Fills the buffer; false at the end of the file.
  bool Fill() {
    if (eof) return false;
    for (;;) {
      ssize_t n = shfile::Sys.read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int16_t code = shfile::ErrnoToCode(errno);
        if (discard) unlink(discard);
        fatal::RunTimeError(code, "reading the INI file");
      }
      pos = 0;
      len = static_cast<size_t>(n);
      if (n == 0) eof = true;
      return n > 0;
    }
  }
  bool AtEnd() { return pos >= len && !Fill(); }
  // The next line, without its LF (and a CR right before it); longer lines
  // keep their first 255 bytes. False when no line is left.
  bool Next(std::string& line) {
    line.clear();
    if (AtEnd()) return false;
    size_t raw = 0;
    char prev = 0;
    while (!AtEnd()) {
      char c = buf[pos++];
      if (c == '\n') {
        // A CR right before the LF belongs to the line end (when it was kept).
        if (prev == '\r' && raw <= strproc::kMaxLen) line.pop_back();
        break;
      }
      if (raw++ < strproc::kMaxLen) line += c;
      prev = c;
    }
    return true;
  }
};

// Appends a line and its line end. A line whose text ends in CR gets a CR LF
// end, since a reader drops the CR right before a LF: the line then reads
// back as it was instead of turning, say, "[S]\r" into the header "[S]".
void AppendLine(std::string& out, const std::string& line) {
  out += line;
  if (!line.empty() && line.back() == '\r') out += '\r';
  out += '\n';
}

// Writes the temporary file in large blocks; any failed write is fatal and
// removes the temporary file, so the old INI file stays as it was.
struct LineWriter {
  int fd = -1;
  const char* name = nullptr;
  std::string out;

  void Fail(int err) {
    shfile::Sys.close(fd);
    fd = -1;
    unlink(name);
    int16_t code = shfile::ErrnoToCode(err) == shfile::kAccessDenied ? shfile::kAccessDenied : shfile::kWriteError;
    fatal::RunTimeError(code, "writing the INI file");
  }
  void Flush() {
    int err = 0;
    if (!out.empty() && shfile::WriteAll(fd, out.data(), out.size(), &err) != shfile::kOk) Fail(err);
    out.clear();
  }
  void Line(const std::string& s) {
    AppendLine(out, s);
    if (out.size() >= 8192) Flush();
  }
};

bool BeginsWith(const std::string& line, const std::string& prefix) {
  return line.compare(0, prefix.size(), prefix) == 0;
}

// Opens the INI file for reading. O_NONBLOCK, then fstat: a FIFO, device,
// socket or directory under the INI file's name is never read (it could
// block or never end); it counts as a file that cannot be opened.
int OpenForReading(const std::string& file, struct stat* st = nullptr) {
  int fd = shfile::Sys.open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct stat own {};
  if (!st) st = &own;
  int err = 0;
  if (shfile::Sys.fstat(fd, st) != 0) err = errno;
  else if (!S_ISREG(st->st_mode)) err = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
  if (err == 0) return fd;
  shfile::Sys.close(fd);
  errno = err;
  return -1;
}

// The main pass of a rewrite: copies the INI file into the temporary file
// with K put in place of the key, as the board's other programs do.
void CopyWithKey(LineReader& in, LineWriter& out, const std::string& h, const std::string& key, const std::string& k) {
  const std::string headerU = Upper(h), keyU = Upper(key + "=");
  bool sectionFound = false, keyDone = false;
  std::string l;
  while (in.Next(l)) {
    if (Upper(l) == headerU) {
      sectionFound = true;
      out.Line(l);
      do {
        if (!in.Next(l)) l.clear();
        if (BeginsWith(Upper(l), keyU)) {
          out.Line(k);
          keyDone = true;
        } else if (l.empty()) {
          out.Line(k);
          keyDone = true;
        } else if (l[0] == '[') {
          out.Line(k);
          out.Line(l);
          keyDone = true;
        } else {
          out.Line(l);
        }
      } while (!(l.size() > 0 && l[0] == '[') && !in.AtEnd() && !keyDone);
      if (!keyDone) {
        out.Line(k);
        out.Line("");
      }
    } else {
      out.Line(l);
    }
    if (sectionFound && keyDone) {
      // Copy the rest; the copy reads at least once, so nothing left gives
      // one empty line.
      do {
        if (!in.Next(l)) l.clear();
        out.Line(l);
      } while (!in.AtEnd());
      return;
    }
  }
  if (!sectionFound) {
    out.Line("");
    out.Line(h);
    out.Line(k);
  }
}

// Our rewrites of INI files in one directory take turns: an exclusive flock
// on the directory, tried for about 2 s. Programs that do not lock are not
// held up; the temporary file's O_EXCL keeps them apart from us.
struct DirLock {
  int fd = -1;
  bool held = false;
  explicit DirLock(const std::string& dir) {
    fd = shfile::Sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    // A directory we may not read cannot be locked; the rewrite then goes
    // on without it, as it would for a program that does not lock.
    if (fd < 0) {
      held = true;
      return;
    }
    for (int waited = 0;; waited += 10) {
      held = shfile::Sys.flock(fd, LOCK_EX | LOCK_NB) == 0;
      if (held || waited >= 2000) break;
      usleep(10000);
    }
  }
  ~DirLock() {
    if (fd >= 0) shfile::Sys.close(fd);  // closing the descriptor drops the lock
  }
};

// Whether two looks at a name saw the same file, unchanged in between.
bool SameState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// How long a rewrite waits for another program's temporary file to go, and
// how old an unchanged one must be to count as a crash's leftover.
constexpr int kTempWaitMs = 2000;
constexpr time_t kStaleSeconds = 10;

// Takes the temporary name: created with O_EXCL (O_NOFOLLOW as well), so
// nothing that already has the name, a symbolic or a hard link, is ever
// written through. A taken name is another program's rewrite in progress:
// we wait about 2 s for it to go. Only a file that stayed the same through
// the whole wait (same file, size and time) and is older than 10 s is the
// leftover of a crash and removed; any other is busy (kBusy in code), and
// the rewrite is not done. Returns the descriptor, or -1 with code set.
int TakeTemp(const std::string& temp, int16_t& code) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  struct stat first {};
  bool seen = false, steady = true;
  for (int waited = 0;; waited += 10) {
    int fd = shfile::Sys.open(temp.c_str(), flags, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      code = shfile::ErrnoToCode(errno);
      return -1;
    }
    struct stat now {};
    if (lstat(temp.c_str(), &now) != 0) {
      steady = false;  // gone: the next open should get it
    } else if (!seen) {
      first = now;
      seen = true;
    } else if (!SameState(first, now)) {
      steady = false;
    }
    if (waited >= kTempWaitMs) break;
    usleep(10000);
  }
  struct stat now {};
  if (seen && steady && time(nullptr) - first.st_mtim.tv_sec > kStaleSeconds && lstat(temp.c_str(), &now) == 0 &&
      SameState(first, now) && unlink(temp.c_str()) == 0) {
    int fd = shfile::Sys.open(temp.c_str(), flags, 0600);
    if (fd >= 0) return fd;
  }
  code = shfile::kBusy;
  return -1;
}

// Removes the temporary file only while the name is still the file we
// created (mine, from fstat): never another program's.
void DropTemp(const std::string& temp, const struct stat& mine) {
  struct stat now {};
  if (lstat(temp.c_str(), &now) == 0 && SameFile(mine, now)) unlink(temp.c_str());
}

// The lookup in an open INI file, from its start.
std::string LookUpIn(LineReader& in, const std::string& section, const std::string& key, const std::string& def) {
  const std::string headerU = Upper("[" + section + "]"), keyU = Upper(key + "=");
  std::string line, value;
  bool headerFound = false;
  while (!headerFound && in.Next(line)) headerFound = Upper(line) == headerU;
  if (!in.AtEnd()) {
    bool found = false;
    while (!found && in.Next(line)) found = BeginsWith(Upper(line), keyU);
    if (found) value = line.substr(keyU.size());
  }
  return value.empty() ? def : value;
}

// The lookup; opened tells whether the file could be opened at all.
std::string LookUp(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& def, bool& opened) {
  LineReader in;
  in.fd = OpenForReading(file);
  opened = in.fd >= 0;
  if (!opened) return def;
  std::string value = LookUpIn(in, section, key, def);
  if (shfile::Sys.close(in.fd) != 0) fatal::RunTimeError(shfile::ErrnoToCode(errno), "closing the INI file");
  return value;
}

// One more attempt is worth it: the INI file or the temporary name changed
// under the rewrite, which was undone.
constexpr int16_t kAgain = -1;

// Writes what is left in out, fsyncs it and closes it; mine gets its status
// for the checks before it is put in place.
void Finish(LineWriter& out, mode_t mode, uid_t uid, gid_t gid, bool owner, struct stat& mine) {
  out.Flush();
  if (shfile::Sys.fchmod(out.fd, mode) != 0) out.Fail(errno);
  if (owner) (void)shfile::Sys.fchown(out.fd, uid, gid);  // not allowed for other users: keep ours
  if (shfile::Sys.fsync(out.fd) != 0) out.Fail(errno);
  if (shfile::Sys.fstat(out.fd, &mine) != 0) out.Fail(errno);
  if (shfile::Sys.close(out.fd) != 0) {
    out.fd = -1;
    unlink(out.name);
    fatal::RunTimeError(shfile::kWriteError, "closing the INI file");
  }
  out.fd = -1;
}

// A first creation: the three lines go to the temporary file, which reaches
// the disk and is then put in place without replacing an INI file that
// another program created meanwhile (kAgain then, so that it is read).
int16_t CreateNew(LineWriter& out, const std::string& temp, const std::string& target, const std::string& h,
                  const std::string& k) {
  out.Line(h);
  out.Line(k);
  out.Line("");
  struct stat mine {};
  Finish(out, shfile::NewFileMode(), 0, 0, false, mine);
  struct stat now {};
  if (lstat(temp.c_str(), &now) != 0 || !SameFile(mine, now)) return kAgain;  // not ours any more: left alone
  int rc = renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the no-replace rename: a hard link does the same.
    rc = link(temp.c_str(), target.c_str());
    if (rc == 0) unlink(temp.c_str());
  }
  if (rc != 0) {
    int err = errno;
    unlink(temp.c_str());
    if (err == EEXIST) return kAgain;
    fatal::RunTimeError(shfile::ErrnoToCode(err), "renaming the INI file");
  }
  shfile::SyncDirOf(target);
  return shfile::kOk;
}

// One attempt at setting a key. The temporary name is taken first and the
// INI file read only then, so that another program's rewrite through it is
// complete and its keys are copied. Just before the rename both are looked
// at again: the INI file must still be the one read (same file, size and
// time) and the temporary name still our file, else the attempt is undone.
int16_t SetKeyOnce(const std::string& target, const std::string& section, const std::string& key,
                   const std::string& h, const std::string& k, bool onlyIfMissing, std::string* found) {
  const std::string temp = shfile::Beside(target, kTempName);
  LineWriter out;
  out.name = temp.c_str();
  int16_t code = shfile::kOk;
  out.fd = TakeTemp(temp, code);
  if (out.fd < 0) return code;

  LineReader in;
  struct stat old {};
  in.fd = OpenForReading(target, &old);
  if (in.fd < 0) {
    int err = errno;
    if (err == ENOENT) return CreateNew(out, temp, target, h, k);
    shfile::Sys.close(out.fd);
    unlink(temp.c_str());
    return shfile::ErrnoToCode(err);
  }
  in.discard = temp.c_str();
  if (onlyIfMissing) {
    // A key that another program has written since our first lookup is kept.
    std::string now = LookUpIn(in, section, key, kNotFound);
    if (now != kNotFound) {
      shfile::Sys.close(in.fd);
      shfile::Sys.close(out.fd);
      unlink(temp.c_str());
      *found = now;
      return shfile::kOk;
    }
    if (shfile::Sys.lseek(in.fd, 0, SEEK_SET) != 0) {
      unlink(temp.c_str());
      fatal::RunTimeError(shfile::ErrnoToCode(errno), "reading the INI file");
    }
    in.pos = in.len = 0;
    in.eof = false;
  }
  CopyWithKey(in, out, h, key, k);

  // The new file gets the old one's permission bits (and owner where
  // allowed), reaches the disk, and then replaces the old file in one step.
  struct stat mine {};
  Finish(out, old.st_mode & 07777, old.st_uid, old.st_gid, true, mine);
  shfile::Sys.close(in.fd);
  struct stat ini {}, now {};
  const bool tempOurs = lstat(temp.c_str(), &now) == 0 && SameFile(mine, now);
  if (!tempOurs || stat(target.c_str(), &ini) != 0 || !SameState(old, ini)) {
    if (tempOurs) unlink(temp.c_str());
    return kAgain;
  }
  if (shfile::Sys.rename(temp.c_str(), target.c_str()) != 0) {
    int16_t failed = shfile::ErrnoToCode(errno);
    DropTemp(temp, mine);
    fatal::RunTimeError(failed, "renaming the INI file");
  }
  shfile::SyncDirOf(target);
  return shfile::kOk;
}

// Sets a key, under the directory lock. With onlyIfMissing the file is
// looked at again once the temporary name is ours: a key that another
// program has written since our lookup is kept, and its value returned in
// *found. A line that would not fit whole is never written (a cut value
// would name something else). An attempt undone because another program
// changed the INI file or took the temporary name is tried again a few
// times; then the key is left for a later start (busy).
int16_t SetKey(const std::string& file, const std::string& section, const std::string& key,
               const std::string& value, bool onlyIfMissing, std::string* found) {
  const std::string h = "[" + section + "]";
  const std::string k = key + "=" + value;
  if (h.size() > strproc::kMaxLen || k.size() > strproc::kMaxLen) return shfile::kInvalidArg;
  // The file a rewrite replaces: the INI file itself, or for a symbolic
  // link the file it points to, so that the link stays and every program
  // that reads through it sees the new keys. The temporary file goes beside
  // it, keeping the rename on one file system. A link to a file that does
  // not exist yet gets it created where it points.
  const std::string target = shfile::LinkTarget(file);
  DirLock lock(shfile::DirOf(target));
  if (!lock.held) return shfile::kBusy;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int16_t code = SetKeyOnce(target, section, key, h, k, onlyIfMissing, found);
    if (code != kAgain) return code;
  }
  return shfile::kBusy;
}

void Spin() {
  static const char frames[6] = {'-', '\\', '|', '/', '-', '\\'};
  if (SpinCount == 6) SpinCount = 1;
  if (SpinCount == 7) return;
  if (SpinCount < 6) {
    console::Write(static_cast<uint8_t>(frames[SpinCount]));
    console::Write(uint8_t{8});
    console::Present();  // each frame reaches the terminal before the next step of the start
  }
  SpinCount = static_cast<uint8_t>(SpinCount + 1);
}

}  // namespace

std::string GetProfileStr(std::string file, std::string section, std::string key, std::string def) {
  bool opened = false;
  return LookUp(file, section, key, def, opened);
}

std::string ReadIni(std::string file, std::string section, std::string key, std::string def) {
  Spin();
  bool opened = false;
  std::string s = LookUp(file, section, key, kNotFound, opened);
  if (s != kNotFound) return s;
  // A file that is there but could not be opened is left alone: a passing
  // failure (no free descriptor) must not put the default in place of the
  // configured value, and a FIFO or device is never written.
  struct stat st {};
  if (!opened && lstat(file.c_str(), &st) == 0) return def;
  std::string found;
  if (SetKey(file, section, key, def, true, &found) == shfile::kOk && !found.empty()) return found;
  return def;
}

int16_t WriteProfileStr(std::string file, std::string section, std::string key, std::string value) {
  return SetKey(file, section, key, value, false, nullptr);
}

bool IniBoolean(std::string text) { return strproc::Lower(strproc::StripBoth(std::move(text), ' ')) == "1"; }

}  // namespace dosini
